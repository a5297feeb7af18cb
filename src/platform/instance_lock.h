#pragma once
// One launcher window per install root. The lock lives as long as the
// InstanceLock object (or until the process ends, however it ends).
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tarro {

class [[nodiscard]] InstanceLock {
 public:
  InstanceLock() = default;
  ~InstanceLock() { release(); }
  InstanceLock(InstanceLock&& other) noexcept : handle_(other.handle_) { other.handle_ = none; }
  InstanceLock& operator=(InstanceLock&& other) noexcept {
    if (this != &other) {
      release();
      handle_ = other.handle_;
      other.handle_ = none;
    }
    return *this;
  }
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  void release();
  bool held() const { return handle_ != none; }

 private:
  friend Result<InstanceLock> instanceLock(const std::string& root);
  static constexpr intptr_t none = -1;
  explicit InstanceLock(intptr_t handle) : handle_(handle) {}
  intptr_t handle_ = none;  // locked folder descriptor, or mutex HANDLE on Windows
};

// Takes the lock for the install root; "launcher already running" when
// another launcher (this process included) holds it.
Result<InstanceLock> instanceLock(const std::string& root);

#ifdef _WIN32
// The named mutex that stands for the lock: the root's backslashes become
// underscores, nothing else changes (letter case included).
std::wstring instanceLockName(std::string_view root);
#endif

}  // namespace tarro
