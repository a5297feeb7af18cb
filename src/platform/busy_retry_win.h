#pragma once
// The one way the Windows backends wait out a file another program holds
// (see busy_retry.h). Only *_win.cpp files include this.
#include <windows.h>

#include <algorithm>
#include <chrono>

#include "base/context.h"
#include "platform/busy_retry.h"

namespace tarro::detail {

// What Windows answers while another handle holds the file (or a folder on
// the way to it) without sharing what the operation needs, or while a file
// deleted under another handle is still on its way out.
inline bool heldByAnother(DWORD code) {
  return code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION ||
         code == ERROR_LOCK_VIOLATION;
}

// Runs `step` (0 or a system error code) again every `retry.interval` while
// `busy` says its refusal may pass, until the window is over; the code of
// the last try is the answer. The first try is always made. The waits end
// with ERROR_CANCELLED once the context is done.
template <class Step, class Busy>
DWORD retryWhileBusy(Step step, Busy busy, const Context& ctx, const BusyRetry& retry) {
  using Clock = std::chrono::steady_clock;
  const auto end = Clock::now() + retry.window;
  DWORD code = step();
  while (busy(code)) {
    const auto left = end - Clock::now();
    if (left <= Clock::duration::zero()) break;
    if (!ctx.sleepFor(std::min<Clock::duration>(retry.interval, left))) return ERROR_CANCELLED;
    code = step();
  }
  return code;
}

}  // namespace tarro::detail
