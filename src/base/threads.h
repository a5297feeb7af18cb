#pragma once
// Starting a thread where the system may have none to give (a process at its
// thread limit, its address space used up): an error the caller reports,
// never an exception that ends the process from a constructor.
#include <atomic>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "base/error.h"

namespace tarro {

namespace detail {
// The next this many thread starts fail as the system's would; for tests.
inline std::atomic<int> failingThreadStarts{0};
}  // namespace detail

template <class F>
Result<std::thread> startThread(F&& body) {
  if (detail::failingThreadStarts.load() > 0 && detail::failingThreadStarts.fetch_sub(1) > 0) {
    return fail(Error("cannot start a thread: Resource temporarily unavailable")
                    .quoting("Resource temporarily unavailable"));
  }
  try {
    return std::thread(std::forward<F>(body));
  } catch (const std::system_error& e) {
    return fail(Error(std::string("cannot start a thread: ") + e.what()).quoting(e.what()));
  }
}

}  // namespace tarro
