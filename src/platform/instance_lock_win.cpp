#include <windows.h>

#include <thread>

#include "base/wide.h"
#include "platform/instance_lock.h"

namespace tarro {

namespace {

// The root's backslashes become underscores: only the prefix may contain a
// backslash, since it selects the per-session namespace.
std::wstring namedFor(std::wstring_view prefix, std::string_view root) {
  std::wstring name = std::wstring(prefix) + wide(root).value_or(L"");
  for (size_t i = prefix.size(); i < name.size(); ++i) {
    if (name[i] == L'\\') name[i] = L'_';
  }
  return name;
}

}  // namespace

void InstanceLock::release() {
  if (asks_ != none) CloseHandle(reinterpret_cast<HANDLE>(asks_));
  asks_ = none;
  if (handle_ == none) return;
  CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = none;
}

std::wstring instanceLockName(std::string_view root) {
  return namedFor(L"Local\\TarroMerundLauncher-", root);
}

// A prefix of its own: an event may not share its name with the mutex of
// some other root, whatever that root is called.
std::wstring showEventName(std::string_view root) {
  return namedFor(L"Local\\TarroMerundLauncherShow-", root);
}

// The lock is the existence of the named mutex, not its ownership: it is never
// waited on, so a holder that dies cannot leave it abandoned, and the object
// disappears with the last open handle.
Result<InstanceLock> instanceLock(const std::string& root) {
  if (root.find('\0') != std::string::npos) {
    return fail(Error::fromSystem("CreateMutexW", ERROR_INVALID_NAME, root));
  }
  HANDLE h = CreateMutexW(nullptr, FALSE, instanceLockName(root).c_str());
  DWORD code = GetLastError();
  if (!h) return fail(Error::fromSystem("CreateMutexW", static_cast<int>(code), root));
  if (code == ERROR_ALREADY_EXISTS) {
    CloseHandle(h);
    return fail(Error("launcher already running", ErrorKind::none, ERROR_ALREADY_EXISTS));
  }
  // Made with the lock, before the window exists: an ask that comes while
  // this launcher is still starting stays set until its window takes it.
  // Auto-reset, so each ask is taken once.
  HANDLE asks = CreateEventW(nullptr, FALSE, FALSE, showEventName(root).c_str());
  if (!asks) {
    code = GetLastError();
    CloseHandle(h);
    return fail(Error::fromSystem("CreateEventW", static_cast<int>(code), root));
  }
  return InstanceLock(reinterpret_cast<intptr_t>(h), reinterpret_cast<intptr_t>(asks));
}

bool lockHeldElsewhere(const Error& e) { return e.systemCode() == ERROR_ALREADY_EXISTS; }

bool askHolderToShow(const std::string& root) {
  HANDLE asks = OpenEventW(EVENT_MODIFY_STATE, FALSE, showEventName(root).c_str());
  if (!asks) return false;
  // The player started this process, so it may hand the foreground on; the
  // holder could not take it by itself.
  (void)AllowSetForegroundWindow(ASFW_ANY);
  const bool asked = SetEvent(asks) != 0;
  CloseHandle(asks);
  return asked;
}

struct ShowAsks::Waiter {
  HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread thread;
};

ShowAsks::ShowAsks(const InstanceLock& lock, std::function<void()> onAsk) {
  if (lock.asks_ == InstanceLock::none || !onAsk) return;
  auto waiter = std::make_unique<Waiter>();
  if (!waiter->stop) return;
  waiter->thread = std::thread(
      [asks = reinterpret_cast<HANDLE>(lock.asks_), stop = waiter->stop, onAsk = std::move(onAsk)] {
        // The stop event ends the wait; so does a lock released under it
        // (the wait then fails).
        const HANDLE both[2] = {asks, stop};
        while (WaitForMultipleObjects(2, both, FALSE, INFINITE) == WAIT_OBJECT_0) onAsk();
      });
  waiter_ = std::move(waiter);
}

ShowAsks::~ShowAsks() {
  if (!waiter_) return;
  SetEvent(waiter_->stop);
  if (waiter_->thread.joinable()) waiter_->thread.join();
  CloseHandle(waiter_->stop);
}

}  // namespace tarro
