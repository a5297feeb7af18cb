#include <windows.h>
// After windows.h, which it needs.
#include <shobjidl.h>

#include "window/taskbar.h"

namespace tarro {

namespace {

class ShellTaskbar : public TaskbarSink {
 public:
  ITaskbarList3* list = nullptr;
  HWND window = nullptr;
  long setProgressState(int state) override {
    return list->SetProgressState(window, static_cast<TBPFLAG>(state));
  }
  long setProgressValue(uint64_t done, uint64_t total) override {
    return list->SetProgressValue(window, done, total);
  }
};

ShellTaskbar shell;
TaskbarProgress progress;

}  // namespace

void taskbarInit() {
  (void)CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  ITaskbarList3* list = nullptr;
  if (CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3,
                       reinterpret_cast<void**>(&list)) != S_OK ||
      list == nullptr) {
    return;
  }
  if (list->HrInit() != S_OK) {
    list->Release();
    return;
  }
  shell.list = list;
  progress.attach(&shell);
}

void taskbarProgress(void* hwnd, int state, uint64_t done, uint64_t total) {
  shell.window = static_cast<HWND>(hwnd);
  progress.update(state, done, total);
}

void flashIfBackground(void* hwnd) {
  HWND window = static_cast<HWND>(hwnd);
  if (GetForegroundWindow() == window) return;
  FLASHWINFO info{};
  info.cbSize = sizeof info;
  info.hwnd = window;
  info.dwFlags = FLASHW_TRAY | FLASHW_TIMERNOFG;
  (void)FlashWindowEx(&info);
}

}  // namespace tarro
