// Drives the running launcher window the way a player would, for the demo:
//   drive key <hex virtual key>   a key press (Return plays, F5 checks)
//   drive close                   the title bar's close
//   drive title                   prints the window title
// Exits 1 when no launcher window exists.
//
// Build: x86_64-w64-mingw32-g++ -O2 -municode -static drive.cpp -o drive.exe
#include <windows.h>

#include <cstdio>
#include <cwchar>

int wmain(int argc, wchar_t** argv) {
  HWND h = FindWindowW(L"TarroMerundLauncherWindow", nullptr);
  if (!h || argc < 2) return 1;
  if (std::wcscmp(argv[1], L"key") == 0 && argc == 3) {
    WPARAM key = std::wcstoul(argv[2], nullptr, 16);
    // Keys are read from the launcher's queue, so posting one is a key press.
    PostMessageW(h, WM_KEYDOWN, key, 1);
    PostMessageW(h, WM_KEYUP, key, 0xC0000001);
    return 0;
  }
  if (std::wcscmp(argv[1], L"close") == 0) {
    PostMessageW(h, WM_CLOSE, 0, 0);
    return 0;
  }
  if (std::wcscmp(argv[1], L"title") == 0) {
    wchar_t title[256] = {};
    GetWindowTextW(h, title, 256);
    char utf8[1024] = {};
    WideCharToMultiByte(CP_UTF8, 0, title, -1, utf8, sizeof utf8, nullptr, nullptr);
    std::printf("%s\n", utf8);
    return 0;
  }
  return 1;
}
