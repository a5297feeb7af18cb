#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <atomic>
#include <thread>

#include "base/wide.h"
#include "draw/artwork.h"
#include "draw/canvas.h"
#include "draw/dib.h"
#include "draw/painter.h"
#include "draw/win32_calls.h"
#include "platform/environment.h"
#include "platform/fs.h"
#include "screen/buttons.h"
#include "screen/compose.h"
#include "screen/links.h"
#include "screen/screen_input.h"
#include "ui/error_log.h"
#include "ui/news_cache.h"
#include "ui/strings.h"
#include "ui/update_worker.h"
#include "window/icon.h"
#include "window/input.h"
#include "window/live_window.h"
#include "window/taskbar.h"
#include "window/window.h"
#include "window/window_size.h"

namespace tarro {

namespace {

constexpr wchar_t className[] = L"TarroMerundLauncherWindow";
constexpr DWORD windowStyle = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
constexpr UINT_PTR frameTimer = 1;
constexpr UINT frameMilliseconds = 33;
// Posted to itself once the first frame is up: the taskbar list comes from
// COM, whose first use is slow enough to hold up that frame.
constexpr UINT taskbarMessage = WM_APP + 1;
// How long a closing window waits for a cancelled update run. Cancellation
// ends a fetch or a copy within a moment; a run still going after this is
// stuck in the network, and the process ends around it.
constexpr std::chrono::seconds workerBound{5};

// Play tasks still running: each waits for the game to exit, which may be
// long after the player closed the launcher.
std::atomic<int> playTasks{0};

HWND window() { return static_cast<HWND>(mainWindow); }
HWND control(int id) { return static_cast<HWND>(controlWindows[id]); }

void invalidate(HWND w) {
  if (w) InvalidateRect(w, nullptr, FALSE);
}

void startPlayTask() {
  playTasks += 1;
  std::thread([] {
    const Updater& updater = *sharedUpdater;
    Error err = updater.play();
    if (err) logError(err);
    const bool installed = updater.current().has_value();
    {
      std::lock_guard lock(uiMutex);
      sharedState.running = false;
      sharedState.busy = false;
      sharedState.ready = installed;
      if (err) {
        settleFailure(err);
      } else {
        sharedState.phase = "ready";
        sharedState.reason.clear();
      }
    }
    playTasks -= 1;
  }).detach();
}

void shellOpen(const std::string& target, const std::string& parameters = {}) {
  auto t = wide(target), p = wide(parameters);
  // A text Windows would cut short opens nothing rather than something else.
  if (!t || !p) return;
  (void)ShellExecuteW(window(), L"open", t->c_str(), parameters.empty() ? nullptr : p->c_str(),
                      nullptr, SW_SHOWNORMAL);
}

}  // namespace

void openMenu(bool open) {
  if (open == menuOpen) return;
  menuOpen = open;
  menuIndex = -1;
  if (open) {
    const std::string language = snapshot().language;
    for (size_t i = 0; i < languageOrder.size(); ++i) {
      if (languageOrder[i] == language) menuIndex = static_cast<int>(i);
    }
  }
  if (mainWindow) {
    invalidate(window());
    invalidate(control(cmdLanguage));
  }
}

void openLink(std::string_view id) {
  const BuildSettings& links = screenSettings();
  if (id == "ios") return shellOpen(links.appStoreURL);
  if (id == "android") return shellOpen(links.googlePlayURL);
  if (id == "web") return shellOpen(links.webURL);
  if (id == "logs") {
    const std::string log = joinPath(windowRoot, logFileName);
    auto info = lookupPath(log);
    if (info && info->kind == FileKind::regular)
      return shellOpen("explorer.exe", "/select,\"" + log + "\"");
    return shellOpen(windowRoot);
  }
}

void handleCommand(int id) {
  if (id != cmdLanguage) openMenu(false);
  switch (id) {
    case cmdPlay: {
      {
        std::lock_guard lock(uiMutex);
        if (!sharedState.canPlay() || sharedUpdater == nullptr) return;
        sharedState.busy = true;
        sharedState.phase = "verifying";
        sharedState.progress = Progress{};
      }
      tickMemory.launchRequested = true;
      startPlayTask();
      return;
    }
    case cmdCheck:
      (void)checkUpdate();
      return;
    case cmdLanguage:
      openMenu(!menuOpen);
      return;
  }
}

namespace {

std::string linkUnderCursor() {
  DesignPoint at = cursorDesign();
  return at.inside ? hitLink(linkAreas, at.x, at.y) : std::string();
}

bool setHandCursor(WPARAM target, LPARAM hit) {
  HWND w = reinterpret_cast<HWND>(target);
  bool hand = false;
  if (w == control(cmdPlay) || w == control(cmdCheck) || w == control(cmdLanguage)) {
    hand = IsWindowEnabled(w);
  } else if (w == window() && LOWORD(hit) == HTCLIENT) {
    hand = handCursor(linkUnderCursor());
  }
  if (hand) SetCursor(LoadCursorW(nullptr, IDC_HAND));
  return hand;
}

bool click() {
  const std::string id = linkUnderCursor();
  if (!menuOpen) {
    if (id.empty()) return false;
    openLink(id);
    return true;
  }
  // An open menu takes every click: a row picks a language, anything else just closes it.
  if (id.starts_with("lang:")) setLanguage(std::string_view(id).substr(5));
  openMenu(false);
  return true;
}

void paint(HWND h) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(h, &ps);
  if (backBuffer) {
    render(backBuffer->dc, backBuffer->w, backBuffer->h, false);
    BitBlt(dc, 0, 0, backBuffer->w, backBuffer->h, static_cast<HDC>(backBuffer->dc), 0, 0, SRCCOPY);
  }
  EndPaint(h, &ps);
}

LRESULT CALLBACK windowProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    // The pointer, the foreground or what lies under the pointer may have
    // changed: the next tick looks at hover again. WM_SETCURSOR also comes
    // from the buttons, for a pointer over them.
    case WM_MOUSEMOVE:
    case WM_SETCURSOR:
    case WM_ACTIVATE:
    case WM_ACTIVATEAPP:
    case WM_MOVE:
    case WM_SIZE:
    case WM_PAINT:
      tickMemory.pointer.nudged = true;
      break;
  }
  switch (msg) {
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    case WM_SIZE:
      relayout();
      return 0;
    case WM_PAINT:
      paint(h);
      return 0;
    case WM_CLOSE:
      workerCancel();
      DestroyWindow(h);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_SETCURSOR:
      if (setHandCursor(wp, lp)) return 1;
      break;
    case WM_DRAWITEM:
      paintControl(reinterpret_cast<const void*>(lp));
      return 1;
    case WM_COMMAND:
      handleCommand(LOWORD(wp));
      return 0;
    case WM_TIMER:
      tick(h);
      return 0;
    case taskbarMessage:
      taskbarInit();
      return 0;
    case WM_CTLCOLORBTN:
      return reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH));
    case WM_LBUTTONUP:
      if (click()) return 0;
      break;
    case WM_DPICHANGED: {
      const RECT* r = reinterpret_cast<const RECT*>(lp);
      SetWindowPos(h, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      relayout();
      return 0;
    }
  }
  return DefWindowProcW(h, msg, wp, lp);
}

Focus focusOf(HWND w) {
  if (w && w == control(cmdCheck)) return Focus::checkButton;
  if (w && w == control(cmdLanguage)) return Focus::languageButton;
  return Focus::elsewhere;
}

// Keys are taken from the queue before dispatch, so they work whichever of
// the four windows has the focus.
bool handleKey(const MSG& m) {
  if (m.message != WM_KEYDOWN) return false;
  MenuKeys menu{menuOpen, menuIndex};
  MenuKeyResult r = menuKey(menu, static_cast<unsigned>(m.wParam));
  if (r.consumed) {
    menuIndex = menu.index;
    if (!r.choose.empty()) setLanguage(r.choose);
    if (r.close) openMenu(false);
    invalidate(window());
    return true;
  }
  if (m.wParam == keyF5) {
    handleCommand(cmdCheck);
    return true;
  }
  if (m.wParam == keyReturn) {
    handleCommand(enterCommand(focusOf(GetFocus()), IsWindowVisible(control(cmdCheck))));
    return true;
  }
  return false;
}

void messageLoop() {
  MSG m;
  while (GetMessageW(&m, nullptr, 0, 0) > 0) {
    if (handleKey(m)) continue;
    if (IsDialogMessageW(window(), &m)) continue;
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
}

Error systemError(const char* call) {
  return Error::fromSystem(call, static_cast<int>(GetLastError()));
}

ScreenRect workArea() {
  RECT r{0, 0, 1024, 768};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &r, 0);
  return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

void outerSize(int w, int h, unsigned dpi, int& outerW, int& outerH) {
  rect r{0, 0, w, h};
  if (adjustWindowRectForDpi(r, windowStyle, false, 0, dpi)) {
    outerW = r.Right - r.Left;
    outerH = r.Bottom - r.Top;
  }
}

void createControls(HINSTANCE instance) {
  for (int id : {cmdLanguage, cmdCheck, cmdPlay}) {
    controlWindows[id] = CreateWindowExW(
        0, L"BUTTON", L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW, 0, 0, 1, 1, window(),
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
  }
}

void closeHandOff() {
  // The update run's thread may not touch the window; a posted close is the
  // one message it may send.
  if (HWND h = window()) PostMessageW(h, WM_CLOSE, 0, 0);
}

struct IconHolder {
  HICON icon = static_cast<HICON>(nativeIcon());
  ~IconHolder() {
    if (icon) DestroyIcon(icon);
  }
};

}  // namespace

Error runUI(Updater& updater, const BuildSettings& settings) {
  windowRoot = updater.Root;
  smokeRun = smokeRunActive(settings.insecureAllowed(), environmentValue("TM_LAUNCHER_TEST_SMOKE"));
  setScreenSettings(settings);
  initLanguage(updater.Root);
  loadNewsCache(updater.Root);
  (void)setDpiAwareness();
  (void)startGdiplus();

  HINSTANCE instance = GetModuleHandleW(nullptr);
  IconHolder icon;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = windowProc;
  wc.hInstance = instance;
  wc.hIcon = icon.icon;
  wc.hIconSm = icon.icon;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = className;
  if (!RegisterClassExW(&wc)) return systemError("RegisterClassExW");

  WindowPlacement at = windowPlacement(systemDpi(), workArea(), outerSize);
  // Built while the window is created; the first layout takes it over.
  prepareBase(at.clientWidth, at.clientHeight);
  mainWindow = CreateWindowExW(0, className, L"Tarro Merund", windowStyle, at.x, at.y, at.width,
                               at.height, nullptr, nullptr, instance, nullptr);
  if (!mainWindow) return systemError("CreateWindowExW");

  const BOOL dark = TRUE;
  (void)setWindowAttribute(mainWindow, 20, &dark, sizeof dark);  // DWMWA_USE_IMMERSIVE_DARK_MODE
  const COLORREF caption = RGB(14, 19, 26);
  (void)setWindowAttribute(mainWindow, 35, &caption, sizeof caption);  // DWMWA_CAPTION_COLOR
  createControls(instance);

  updater.Notify = applyProgress;
  updater.Log = [root = updater.Root](const Error& e) { logErrorIn(root, e); };
  sharedUpdater = &updater;
  WorkerHooks hooks = defaultWorkerHooks();
  hooks.afterHandOff = closeHandOff;
  setWorkerHooks(std::move(hooks));

  relayout();
  tick(mainWindow);
  SetTimer(window(), frameTimer, frameMilliseconds, nullptr);
  if (!smokeRun) ShowWindow(window(), SW_SHOWNORMAL);
  UpdateWindow(window());
  SetFocus(control(cmdPlay));
  (void)checkUpdate();
  PostMessageW(window(), taskbarMessage, 0, 0);

  messageLoop();

  mainWindow = nullptr;
  controlWindows = {};
  backBuffer.reset();
  releaseArtBuffer();
  // The update run reads the Updater and the state; it must be gone before
  // they are. A play task only waits for the game, which outlives us anyway.
  const bool workerDone = waitForWorker(workerBound);
  if (!workerDone || playTasks > 0) {
    // Something still holds the Updater: end the process here rather than
    // free what it uses. The instance lock goes with the process.
    ExitProcess(0);
  }
  sharedUpdater = nullptr;
  return {};
}

}  // namespace tarro
