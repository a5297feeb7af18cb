#include <cerrno>
#include <cstring>

#include "base/system_error.h"

namespace tarro {

std::string systemErrorText(int code) {
  char buf[256];
  // GNU strerror_r may return a static string instead of filling buf.
  const char* text = strerror_r(code, buf, sizeof buf);
  std::string s = text ? text : "unknown error";
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

SystemReason systemReason(int code) {
  switch (code) {
    case EACCES:
    case EPERM:
    case EBUSY:
      return SystemReason::access;
    case ENOSPC:
    case EDQUOT:
      return SystemReason::disk;
    default:
      return SystemReason::other;
  }
}

int lastSystemError() { return errno; }

}  // namespace tarro
