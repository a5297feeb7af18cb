#pragma once
// One launcher window per install root. The lock lives as long as the
// InstanceLock object (or until the process ends, however it ends). Beside
// it, on Windows, the holder keeps a named event through which a second
// start of the same root asks it to show its window; launchers of other
// roots never reach it.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tarro {

class [[nodiscard]] InstanceLock {
 public:
  InstanceLock() = default;
  ~InstanceLock() { release(); }
  InstanceLock(InstanceLock&& other) noexcept : handle_(other.handle_), asks_(other.asks_) {
    other.handle_ = none;
    other.asks_ = none;
  }
  InstanceLock& operator=(InstanceLock&& other) noexcept {
    if (this != &other) {
      release();
      handle_ = other.handle_;
      asks_ = other.asks_;
      other.handle_ = none;
      other.asks_ = none;
    }
    return *this;
  }
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  void release();
  bool held() const { return handle_ != none; }

 private:
  friend Result<InstanceLock> instanceLock(const std::string& root);
  friend class ShowAsks;
  static constexpr intptr_t none = -1;
  InstanceLock(intptr_t handle, intptr_t asks) : handle_(handle), asks_(asks) {}
  intptr_t handle_ = none;  // locked folder descriptor, or mutex HANDLE on Windows
  intptr_t asks_ = none;    // the show event's HANDLE on Windows; none elsewhere
};

// Takes the lock for the install root; "launcher already running" when
// another launcher (this process included) holds it, an error for which
// lockHeldElsewhere is true.
Result<InstanceLock> instanceLock(const std::string& root);
bool lockHeldElsewhere(const Error& e);

// A second start's side: asks the launcher that holds the root's lock to
// show its window, and lets it come to the front. False where nobody could
// be asked (no holder, or a system without the event).
bool askHolderToShow(const std::string& root);

// The holder's side: for as long as this object lives, `onAsk` runs on a
// thread of its own once for every ask (asks that came before it was made
// included). Does nothing where the lock has no event.
class ShowAsks {
 public:
  ShowAsks(const InstanceLock& lock, std::function<void()> onAsk);
  ~ShowAsks();
  ShowAsks(const ShowAsks&) = delete;
  ShowAsks& operator=(const ShowAsks&) = delete;

 private:
  struct Waiter;
  std::unique_ptr<Waiter> waiter_;
};

#ifdef _WIN32
// The named mutex that stands for the lock: the root's backslashes become
// underscores, nothing else changes (letter case included).
std::wstring instanceLockName(std::string_view root);
// The named event beside it, from the same root by the same rule.
std::wstring showEventName(std::string_view root);
#endif

}  // namespace tarro
