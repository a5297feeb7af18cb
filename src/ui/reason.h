#pragma once
// Why an update or a launch failed, in the nine reasons the dock knows.
// Each has its own failure title and hint (titleKey, hintKey).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/languages.h"

namespace tarro {

enum class Reason : uint8_t {
  net,          // no connection, a cut or a timed-out transfer
  disk,         // the disk is full
  access,       // the launcher may not write its folder
  integrity,    // what arrived or is installed fails its digest or signature
  server,       // the server answered something no release server would
  crash,        // the game ended early
  certificate,  // the server's certificate was refused
  generic,      // anything else
  expired,      // the server's release (or its release key) is past its time
};

// A reason's name in the state vocabulary ("net", "disk", ...).
std::string_view reasonName(Reason reason);

// The dock's title and hint line for a failure of this reason.
TextKey titleKey(Reason reason);
TextKey hintKey(Reason reason);

// The reason of a failure; none for no error. An expiry is told by its
// kind, set where the time was judged, before anything else. Disk and permission
// failures are told by their system code wherever it sits in the chain (a
// full disk during a download is a disk problem whatever the message says);
// then the text decides, its own words only (never what Error::quoted()
// marks: a URL, a path, a host name, what a server, a library or the system
// said); then a refused certificate; then network, deadline and cut-off
// transfers.
std::optional<Reason> classifyError(const Error& error);

// The message with the messages of the errors it wraps, as the log shows it
// and the classifier reads it.
std::string errorText(const Error& error);

}  // namespace tarro
