#include <windows.h>

#include "base/wide.h"
#include "platform/instance_lock.h"

namespace tarro {

void InstanceLock::release() {
  if (handle_ == none) return;
  CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = none;
}

std::wstring instanceLockName(std::string_view root) {
  std::wstring name = L"Local\\TarroMerundLauncher-" + wide(root).value_or(L"");
  // Only the prefix may contain a backslash: it selects the per-session namespace.
  for (size_t i = 26; i < name.size(); ++i) {
    if (name[i] == L'\\') name[i] = L'_';
  }
  return name;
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
    return fail("launcher already running");
  }
  return InstanceLock(reinterpret_cast<intptr_t>(h));
}

}  // namespace tarro
