#pragma once
// The command modes the entry point dispatches to. Each returns an empty
// Error on success; the entry point prints a non-empty one and exits 1.
#include <cstdint>
#include <string>
#include <string_view>

#include "app/signing.h"
#include "base/build_settings.h"
#include "base/error.h"

namespace tarro {

// generateKey and signRelease: see app/signing.h.
// Checks a signed envelope file against the build's trust key and release
// URL, offline, and prints "SIGNED_RELEASE_OK" on success.
Error verifyRelease(const std::string& path, const BuildSettings& settings);
// The self-update helper, started by the launcher on a staged copy of itself.
Error applySelf(int64_t parentPid, const std::string& target, const BuildSettings& settings);
// The launcher window; returns once it is closed.
Error runWindowMode(const BuildSettings& settings);
// Renders the launcher screen in a fixed sample state to a PNG file.
Error renderPreview(const std::string& path, const BuildSettings& settings);

// The licence notice of the runtime libraries linked into the executable,
// exactly as embedded (CR LF line ends).
std::string_view licenseNotice();

}  // namespace tarro
