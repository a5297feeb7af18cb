#include <errno.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/standard_streams.h"

namespace tarro {

namespace {

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    // errno has meaning only after a negative result; zero bytes written counts as failure, or the
    // loop could spin.
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

bool writeStandardOutput(std::string_view bytes) { return writeAll(STDOUT_FILENO, bytes); }
bool writeStandardError(std::string_view bytes) { return writeAll(STDERR_FILENO, bytes); }
bool standardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

int standardOutputColumns() {
  winsize size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

}  // namespace tarro
