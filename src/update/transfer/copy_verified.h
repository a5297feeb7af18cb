#pragma once
// A file taken from this computer instead of the network: an unchanged file
// of the active build copied into the new one, or the running launcher kept
// aside before its swap. The copy is checked against the asset as a
// download is, so it is exactly as trusted.
#include <string>

#include "base/context.h"
#include "base/error.h"
#include "platform/fs.h"
#include "update/release/release.h"

namespace tarro {

// Copies a file of the asset's size, hashing what it copies, from one
// no-follow open of the source; "reuse verification failed" (and no
// destination) when the bytes are not the asset's. Stops between blocks once
// the context is done, with its error and no destination either. `placed`,
// when given, gets the new file's identity from its own handle.
Error copyVerified(const std::string& source, const std::string& destination, const Asset& asset,
                   const Context& ctx = Context(), FileInfo* placed = nullptr);

}  // namespace tarro
