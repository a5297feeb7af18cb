#pragma once
// The UI's background threads are detached, so no caller (the window
// thread least of all) is ever held up joining one, yet the window must be
// able to wait for them when it closes: each set of them is counted here.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

namespace tarro {

class LiveThreads {
 public:
  // Runs `work` on a detached thread. It counts as live until `work` has
  // returned and everything it owns is gone, so whatever it holds (hooks
  // from tests, the HTTP client) never outlives a wait that saw none left.
  // Throws as std::thread does; nothing is counted then.
  template <class Work>
  void start(Work work) {
    {
      std::lock_guard lock(mutex_);
      ++count_;
    }
    try {
      std::thread([this, work = std::move(work)]() mutable {
        {
          Work owned = std::move(work);
          owned();
        }
        std::lock_guard lock(mutex_);
        --count_;
        ended_.notify_all();
      }).detach();
    } catch (...) {
      std::lock_guard lock(mutex_);
      --count_;
      throw;
    }
  }

  // Waits up to `limit` until none is left; true when none is.
  bool wait(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return ended_.wait_for(lock, limit, [&] { return count_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable ended_;
  int count_ = 0;
};

// Never destroyed, so a thread still ending when the process leaves never
// meets a destroyed lock.
template <class Tag>
LiveThreads& liveThreads() {
  static LiveThreads* threads = new LiveThreads;
  return *threads;
}

}  // namespace tarro
