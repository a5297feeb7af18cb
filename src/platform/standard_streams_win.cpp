#include <windows.h>

#include "platform/standard_streams.h"

namespace tarro {

namespace {

bool writeAll(DWORD which, std::string_view bytes) {
  HANDLE h = GetStdHandle(which);
  // Null means the process has no such handle, INVALID_HANDLE_VALUE that the lookup failed; even
  // empty bytes then give false.
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return false;
  while (!bytes.empty()) {
    // WriteFile counts in a DWORD; 3 MiB goes out as three writes.
    DWORD chunk = bytes.size() > 1u << 20 ? 1u << 20 : static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    if (!WriteFile(h, bytes.data(), chunk, &written, nullptr) || written == 0) return false;
    bytes.remove_prefix(written);
  }
  return true;
}

}  // namespace

bool writeStandardOutput(std::string_view bytes) { return writeAll(STD_OUTPUT_HANDLE, bytes); }
bool writeStandardError(std::string_view bytes) { return writeAll(STD_ERROR_HANDLE, bytes); }

bool standardErrorIsTerminal() {
  HANDLE h = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  // A character device that is no console (NUL) is not one either.
  return h != nullptr && h != INVALID_HANDLE_VALUE && GetFileType(h) == FILE_TYPE_CHAR &&
         GetConsoleMode(h, &mode);
}

int standardOutputColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) return 0;
  return info.srWindow.Right - info.srWindow.Left + 1;
}

}  // namespace tarro
