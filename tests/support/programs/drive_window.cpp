// Drives the running launcher window through real window messages, for the
// tests and the demo:
//   drive_window key <hex virtual key>   a key press (Return plays, F5 checks)
//   drive_window command <id>            a button's WM_COMMAND
//   drive_window click <x> <y>           pointer to client pixel (x, y), left button released
//   drive_window close                   the title bar's close
//   drive_window endsession              Windows' log-off: the query, then the end
//   drive_window title                   prints the window title
// Exits 1 when no launcher window exists.
#ifdef _WIN32
#include <windows.h>

#include <cstdio>
#include <cwchar>

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 1;
  HWND h = FindWindowW(L"TarroMerundLauncherWindow", nullptr);
  if (!h) {
    std::fprintf(stderr, "drive_window: no launcher window\n");
    return 1;
  }
  if (std::wcscmp(argv[1], L"key") == 0 && argc == 3) {
    WPARAM key = std::wcstoul(argv[2], nullptr, 16);
    // Keys are read from the launcher's queue, so posting one is a key press.
    PostMessageW(h, WM_KEYDOWN, key, 1);
    PostMessageW(h, WM_KEYUP, key, 0xC0000001);
    return 0;
  }
  if (std::wcscmp(argv[1], L"command") == 0 && argc == 3) {
    PostMessageW(h, WM_COMMAND, std::wcstoul(argv[2], nullptr, 10), 0);
    return 0;
  }
  if (std::wcscmp(argv[1], L"click") == 0 && argc == 4) {
    // The launcher hit-tests where the pointer is, not the message's coordinates.
    POINT p{static_cast<LONG>(std::wcstol(argv[2], nullptr, 10)),
            static_cast<LONG>(std::wcstol(argv[3], nullptr, 10))};
    ClientToScreen(h, &p);
    SetCursorPos(p.x, p.y);
    Sleep(100);
    PostMessageW(h, WM_LBUTTONUP, 0, MAKELPARAM(p.x, p.y));
    return 0;
  }
  if (std::wcscmp(argv[1], L"close") == 0) {
    PostMessageW(h, WM_CLOSE, 0, 0);
    return 0;
  }
  if (std::wcscmp(argv[1], L"endsession") == 0) {
    // As Windows asks at log-off: every window is asked first, and only
    // when none refused is the end announced.
    DWORD_PTR answer = 0;
    if (!SendMessageTimeoutW(h, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG, 5000,
                             &answer) ||
        !answer) {
      std::fprintf(stderr, "drive_window: the launcher refused to end the session\n");
      return 1;
    }
    SendMessageTimeoutW(h, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG, 5000, &answer);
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
#else
// Only Windows has the launcher window.
int main() { return 1; }
#endif
