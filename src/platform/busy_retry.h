#pragma once
// How long a file operation waits out another program that has the file
// open. Windows refuses to replace, rename or remove a file while another
// handle holds it; a virus scanner or a backup tool reading the file at the
// wrong moment soon lets go, so the operation is tried again instead of
// failing the install. POSIX systems never refuse for that
// reason and never wait.
#include <chrono>

namespace tarro {

// The launcher uses the defaults; tests shorten them, so that a holder that
// never lets go is seen to win without a long wait.
struct BusyRetry {
  std::chrono::milliseconds window{2000};
  std::chrono::milliseconds interval{50};
};

}  // namespace tarro
