#pragma once
// System error codes: Windows codes on Windows, errno elsewhere.
#include <string>

namespace tarro {

// The system's own description of a code, without a trailing line end.
std::string systemErrorText(int code);

// Reasons the failure classifier cares about, with POSIX codes mapped onto
// the Windows meanings so one rule serves both backends.
enum class SystemReason { other, access, disk };
SystemReason systemReason(int code);

// The calling thread's last system error (GetLastError / errno).
int lastSystemError();

}  // namespace tarro
