#pragma once
// Why an update or a launch failed, in the seven words the dock knows:
// net, disk, access, integrity, server, crash, generic. Each selects the
// failure title "reason_<key>" and the hint "hint_error_<key>".
#include <string>
#include <string_view>

#include "base/error.h"

namespace tarro {

// The reason key of a failure; "" for no error. Disk and permission
// failures are told by their system code wherever it sits in the chain (a
// full disk during a download is a disk problem whatever the message says);
// then the text decides, its own words only (never what Error::quoted()
// marks: a URL, a path, a host name, what a server, a library or the system
// said); then a refused certificate; then network, deadline and cut-off
// transfers.
std::string_view classifyError(const Error& error);

// The message with the messages of the errors it wraps, as the log shows it
// and the classifier reads it.
std::string errorText(const Error& error);

}  // namespace tarro
