// A stand-in for the real game in the demo release: answers the launcher's
// headless runtime check, and otherwise opens a small window that shows its
// version and closes itself after a few seconds, so the launcher's "running"
// and "back" states can be seen without anyone at the keyboard.
//
// Build: x86_64-w64-mingw32-g++ -O2 -municode -mwindows -static
//        -DGAME_VERSION=L"1.0" sample_game.cpp -o TarroMerund.exe
#include <windows.h>

#include <cwchar>

#ifndef GAME_VERSION
#define GAME_VERSION L"0.0"
#endif

namespace {

constexpr UINT_PTR closeTimer = 1;
constexpr UINT playSeconds = 8;

LRESULT CALLBACK proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      RECT r;
      GetClientRect(h, &r);
      HBRUSH sky = CreateSolidBrush(RGB(36, 52, 78));
      FillRect(dc, &r, sky);
      DeleteObject(sky);
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, RGB(240, 226, 190));
      wchar_t text[128];
      std::swprintf(text, 128, L"Tarro Merund %ls\n\nsample game: closes in %u s", GAME_VERSION,
                    playSeconds);
      DrawTextW(dc, text, -1, &r, DT_CENTER | DT_VCENTER | DT_WORDBREAK);
      EndPaint(h, &ps);
      return 0;
    }
    case WM_TIMER:
      DestroyWindow(h);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(h, msg, wp, lp);
}

bool runtimeCheck(int argc, wchar_t** argv) {
  return argc == 4 && std::wcscmp(argv[1], L"--headless") == 0 &&
         std::wcscmp(argv[2], L"--") == 0 &&
         std::wcscmp(argv[3], L"--verify-encrypted-runtime") == 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (runtimeCheck(argc, argv)) {
    // The launcher captures this through a pipe even though the game has no console.
    static const char answer[] = "WINDOWS_ENCRYPTED_RUNTIME_OK\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), answer, sizeof answer - 1, &written, nullptr);
    return 0;
  }
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSW wc{};
  wc.lpfnWndProc = proc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = L"TarroMerundSampleGame";
  RegisterClassW(&wc);
  HWND h = CreateWindowExW(0, wc.lpszClassName, L"Tarro Merund (sample game)",
                           WS_OVERLAPPEDWINDOW | WS_VISIBLE, 80, 60, 640, 360, nullptr, nullptr,
                           instance, nullptr);
  if (!h) return 1;
  SetTimer(h, closeTimer, playSeconds * 1000, nullptr);
  MSG m;
  while (GetMessageW(&m, nullptr, 0, 0) > 0) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  return 0;
}
