#include <windows.h>

#include "draw/win32_calls.h"

namespace tarro {

namespace {

// Resolved once per process; null when the system lacks the function.
template <class Fn>
Fn resolve(HMODULE module, const char* name) {
  if (!module) return nullptr;
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

HMODULE user32() { return GetModuleHandleW(L"user32.dll"); }

HMODULE dwmapi() {
  // Only from the system folder, so a planted dwmapi.dll beside the
  // launcher is never loaded.
  static HMODULE module = LoadLibraryExW(L"dwmapi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  return module;
}

}  // namespace

bool setDpiAwareness() {
  using Fn = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT);
  static Fn set = resolve<Fn>(user32(), "SetProcessDpiAwarenessContext");
  if (set && set(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2)) return true;
  return SetProcessDPIAware() != FALSE;
}

unsigned systemDpi() {
  using Fn = UINT(WINAPI*)();
  static Fn get = resolve<Fn>(user32(), "GetDpiForSystem");
  if (get) {
    if (UINT dpi = get()) return dpi;
  }
  unsigned dpi = 0;
  if (HDC screen = GetDC(nullptr)) {
    dpi = unsigned(GetDeviceCaps(screen, LOGPIXELSX));
    ReleaseDC(nullptr, screen);
  }
  return dpi ? dpi : 96;
}

bool adjustWindowRectForDpi(rect& r, uint32_t style, bool menu, uint32_t exStyle, unsigned dpi) {
  using Fn = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
  static Fn adjust = resolve<Fn>(user32(), "AdjustWindowRectExForDpi");
  RECT native{r.Left, r.Top, r.Right, r.Bottom};
  BOOL ok = adjust ? adjust(&native, style, menu, exStyle, dpi)
                   : AdjustWindowRectEx(&native, style, menu, exStyle);
  if (!ok) return false;
  r = {native.left, native.top, native.right, native.bottom};
  return true;
}

long setWindowAttribute(void* hwnd, uint32_t attribute, const void* value, uint32_t size) {
  using Fn = HRESULT(WINAPI*)(HWND, DWORD, LPCVOID, DWORD);
  static Fn set = resolve<Fn>(dwmapi(), "DwmSetWindowAttribute");
  if (!set) return HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
  return set(static_cast<HWND>(hwnd), attribute, value, size);
}

}  // namespace tarro
