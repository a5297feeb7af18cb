// Drives one running launcher window through real window messages, for the
// tests and the demo. The window is named by the process that owns it, never
// as "the" launcher of the session: tests run side by side in one Wine
// session, each with launchers of its own.
//   drive_window --pid <id> <action>     the window of that process
//   drive_window --exe <path> <action>   the window of the process running that file
// Actions:
//   key <hex virtual key>   a key press (Return plays, F5 checks)
//   command <id>            a button's WM_COMMAND
//   point <x> <y>           pointer to client pixel (x, y), nothing pressed
//   click <x> <y>           pointer to client pixel (x, y), left button released
//   close                   the title bar's close
//   message <hex message>   a system broadcast with no arguments, sent (font,
//                           setting, time or display change): it has been handled on return
//   endsession              Windows' log-off: the query, then the end
//   title                   prints the window title
//   activate                the player's click on the window: restored and in front
//   minimize                the title bar's minimise
//   placement               prints "minimized" or "restored", then "front" or "behind"
//   messagebox              (--pid only) prints the words of the process's message
//                           box and answers it with OK; needs no launcher window
//   kill                    ends the process at once (a run that hangs); needs no window
// Exits 1 when no such window (or process) exists, or when more than one does.
#ifdef _WIN32
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

struct Target {
  DWORD pid = 0;     // --pid
  std::wstring exe;  // --exe, as a full path
  std::vector<HWND> windows;
};

std::wstring fullPath(const wchar_t* path) {
  wchar_t buffer[MAX_PATH * 4] = {};
  DWORD n = GetFullPathNameW(path, MAX_PATH * 4, buffer, nullptr);
  return n > 0 && n < MAX_PATH * 4 ? std::wstring(buffer, n) : std::wstring(path);
}

bool runsTarget(const Target& target, DWORD pid) {
  if (target.pid) return pid == target.pid;
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!process) return false;
  wchar_t image[MAX_PATH * 4] = {};
  DWORD size = MAX_PATH * 4;
  const bool got = QueryFullProcessImageNameW(process, 0, image, &size);
  CloseHandle(process);
  // Windows file names compare without regard to case.
  return got && CompareStringOrdinal(image, static_cast<int>(size), target.exe.c_str(),
                                     static_cast<int>(target.exe.size()), TRUE) == CSTR_EQUAL;
}

BOOL CALLBACK collect(HWND h, LPARAM param) {
  auto* target = reinterpret_cast<Target*>(param);
  wchar_t cls[64] = {};
  if (!GetClassNameW(h, cls, 64) || std::wcscmp(cls, L"TarroMerundLauncherWindow") != 0) {
    return TRUE;
  }
  DWORD pid = 0;
  GetWindowThreadProcessId(h, &pid);
  if (runsTarget(*target, pid)) target->windows.push_back(h);
  return TRUE;
}

struct Box {
  DWORD pid = 0;
  HWND window = nullptr;
};

BOOL CALLBACK findBox(HWND h, LPARAM param) {
  auto* box = reinterpret_cast<Box*>(param);
  wchar_t cls[64] = {};
  DWORD pid = 0;
  GetWindowThreadProcessId(h, &pid);
  if (pid == box->pid && GetClassNameW(h, cls, 64) && std::wcscmp(cls, L"#32770") == 0) {
    box->window = h;
    return FALSE;
  }
  return TRUE;
}

// The longest text among a dialog's static controls: a message box's words
// (its icon is a static without any).
BOOL CALLBACK longestStatic(HWND h, LPARAM param) {
  auto* text = reinterpret_cast<std::wstring*>(param);
  wchar_t cls[64] = {};
  if (GetClassNameW(h, cls, 64) && _wcsicmp(cls, L"Static") == 0) {
    wchar_t words[1024] = {};
    GetWindowTextW(h, words, 1024);
    if (std::wcslen(words) > text->size()) *text = words;
  }
  return TRUE;
}

// Prints the words of the process's message box and answers it with OK;
// fails while it shows none.
int answerMessageBox(DWORD pid) {
  Box box{pid};
  EnumWindows(findBox, reinterpret_cast<LPARAM>(&box));
  if (!box.window) {
    std::fprintf(stderr, "drive_window: no message box of that process\n");
    return 1;
  }
  std::wstring text;
  EnumChildWindows(box.window, longestStatic, reinterpret_cast<LPARAM>(&text));
  char utf8[4096] = {};
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, utf8, sizeof utf8, nullptr, nullptr);
  std::printf("%s\n", utf8);
  PostMessageW(box.window, WM_COMMAND, IDOK, 0);
  return 0;
}

int killProcess(DWORD pid) {
  HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
  if (!process) {
    std::fprintf(stderr, "drive_window: no process %lu\n", static_cast<unsigned long>(pid));
    return 1;
  }
  TerminateProcess(process, 1);
  WaitForSingleObject(process, 5000);
  CloseHandle(process);
  return 0;
}

int act(HWND h, int argc, wchar_t** argv) {
  if (std::wcscmp(argv[0], L"key") == 0 && argc == 2) {
    WPARAM key = std::wcstoul(argv[1], nullptr, 16);
    // Keys are read from the launcher's queue, so posting one is a key press.
    PostMessageW(h, WM_KEYDOWN, key, 1);
    PostMessageW(h, WM_KEYUP, key, 0xC0000001);
    return 0;
  }
  if (std::wcscmp(argv[0], L"command") == 0 && argc == 2) {
    PostMessageW(h, WM_COMMAND, std::wcstoul(argv[1], nullptr, 10), 0);
    return 0;
  }
  const bool click = std::wcscmp(argv[0], L"click") == 0;
  if ((click || std::wcscmp(argv[0], L"point") == 0) && argc == 3) {
    // The launcher hit-tests where the pointer is, not the message's coordinates.
    POINT p{static_cast<LONG>(std::wcstol(argv[1], nullptr, 10)),
            static_cast<LONG>(std::wcstol(argv[2], nullptr, 10))};
    ClientToScreen(h, &p);
    SetCursorPos(p.x, p.y);
    Sleep(100);
    if (click) PostMessageW(h, WM_LBUTTONUP, 0, MAKELPARAM(p.x, p.y));
    return 0;
  }
  if (std::wcscmp(argv[0], L"close") == 0) {
    PostMessageW(h, WM_CLOSE, 0, 0);
    return 0;
  }
  if (std::wcscmp(argv[0], L"message") == 0 && argc == 2) {
    const UINT message = std::wcstoul(argv[1], nullptr, 16);
    DWORD_PTR answer = 0;
    if (!SendMessageTimeoutW(h, message, 0, 0, SMTO_ABORTIFHUNG, 5000, &answer)) {
      std::fprintf(stderr, "drive_window: the window did not answer message %x\n", message);
      return 1;
    }
    return 0;
  }
  if (std::wcscmp(argv[0], L"endsession") == 0) {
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
  if (std::wcscmp(argv[0], L"activate") == 0) {
    if (IsIconic(h)) ShowWindow(h, SW_RESTORE);
    SetForegroundWindow(h);
    // The switch reaches the window through its queue; the caller relies on
    // it having arrived (an open menu closes in a window that is not in front).
    for (int i = 0; i < 100; ++i) {
      if (GetForegroundWindow() == h && !IsIconic(h)) return 0;
      Sleep(50);
    }
    std::fprintf(stderr, "drive_window: the window did not come to the front\n");
    return 1;
  }
  if (std::wcscmp(argv[0], L"minimize") == 0) {
    ShowWindow(h, SW_MINIMIZE);
    return IsIconic(h) ? 0 : 1;
  }
  // "minimized" or "restored", then "front" or "behind".
  if (std::wcscmp(argv[0], L"placement") == 0) {
    std::printf("%s %s\n", IsIconic(h) ? "minimized" : "restored",
                GetForegroundWindow() == h ? "front" : "behind");
    return 0;
  }
  if (std::wcscmp(argv[0], L"title") == 0) {
    wchar_t title[256] = {};
    GetWindowTextW(h, title, 256);
    char utf8[1024] = {};
    WideCharToMultiByte(CP_UTF8, 0, title, -1, utf8, sizeof utf8, nullptr, nullptr);
    std::printf("%s\n", utf8);
    return 0;
  }
  std::fprintf(stderr, "drive_window: unknown action\n");
  return 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: drive_window (--pid <id> | --exe <path>) <action> [args]\n");
    return 2;
  }
  Target target;
  if (std::wcscmp(argv[1], L"--pid") == 0) {
    target.pid = std::wcstoul(argv[2], nullptr, 10);
  } else if (std::wcscmp(argv[1], L"--exe") == 0) {
    target.exe = fullPath(argv[2]);
  } else {
    std::fprintf(stderr, "drive_window: name the launcher with --pid or --exe\n");
    return 2;
  }
  if (target.pid == 0 && target.exe.empty()) return 2;
  if (std::wcscmp(argv[3], L"kill") == 0 && target.pid) return killProcess(target.pid);
  if (std::wcscmp(argv[3], L"messagebox") == 0 && target.pid) return answerMessageBox(target.pid);

  EnumWindows(collect, reinterpret_cast<LPARAM>(&target));
  if (target.windows.empty()) {
    std::fprintf(stderr, "drive_window: no launcher window of that process\n");
    return 1;
  }
  if (target.windows.size() > 1) {
    std::fprintf(stderr, "drive_window: %zu launcher windows match; name one process\n",
                 target.windows.size());
    return 1;
  }
  if (std::wcscmp(argv[3], L"kill") == 0) {
    DWORD pid = 0;
    GetWindowThreadProcessId(target.windows[0], &pid);
    return killProcess(pid);
  }
  return act(target.windows[0], argc - 3, argv + 3);
}
#else
// Only Windows has the launcher window.
int main() { return 1; }
#endif
