#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <chrono>

#include "base/wide.h"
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
#include "ui/play_task.h"
#include "ui/settings.h"
#include "ui/strings.h"
#include "ui/update_worker.h"
#include "window/icon.h"
#include "window/input.h"
#include "window/live_window.h"
#include "window/taskbar.h"
#include "window/window.h"
#include "window/window_size.h"
#include "window/window_state.h"

namespace tarro {

namespace {

constexpr wchar_t className[] = L"TarroMerundLauncherWindow";
constexpr DWORD windowStyle = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
constexpr UINT_PTR frameTimer = 1;
constexpr UINT frameMilliseconds = 33;
// Posted to itself once the first frame is up: the taskbar list comes from
// COM, whose first use is slow enough to hold up that frame.
constexpr UINT taskbarMessage = WM_APP + 1;
// How long a closing window waits for a cancelled update run: every step
// of a run stops within a fraction of a second of the cancel. A run still
// going after this is in a step that does not look (a read of the disk the
// system holds up): the process ends around it, which also ends a probe's
// game through its job.
constexpr std::chrono::milliseconds workerBound{1000};
// At log-off or shutdown Windows gives a program a few seconds after
// WM_ENDSESSION; the cancelled run gets a share of them to finish writing.
constexpr std::chrono::milliseconds sessionEndBound{1500};

// The one WindowState, kept in the window's user data from its first message on.
WindowState* stateOf(HWND h) {
  return reinterpret_cast<WindowState*>(GetWindowLongPtrW(h, GWLP_USERDATA));
}

void shellOpen(HWND owner, const std::string& target, const std::string& parameters = {}) {
  auto t = wide(target), p = wide(parameters);
  // A text Windows would cut short opens nothing rather than something else.
  if (!t || !p) return;
  (void)ShellExecuteW(owner, L"open", t->c_str(), parameters.empty() ? nullptr : p->c_str(),
                      nullptr, SW_SHOWNORMAL);
}

}  // namespace

void openMenu(WindowState& state, bool open) {
  ScreenState& screen = state.screen;
  ScreenInput& input = screen.input;
  if (open == input.menuOpen) return;
  input.menuOpen = open;
  input.menuIndex = -1;
  if (open) {
    if (const std::optional<size_t> row = languageIndex(snapshot().language)) {
      input.menuIndex = static_cast<int>(*row);
    }
  }
  refreshFrame(state);
  invalidate(screen.controls[Control::language]);
}

namespace {

// The next download limit: held by the downloads under way within a
// fraction of a second, shown at once and kept for the next start.
void stepDownloadLimit(const WindowState& state) {
  int64_t limit = 0;
  {
    std::lock_guard lock(uiMutex);
    limit = sharedState.downloadLimit = nextDownloadLimit(sharedState.downloadLimit);
  }
  if (state.updater && state.updater->Net.Pacer) state.updater->Net.Pacer->setLimit(limit);
  // A failed save only means the next start downloads without this limit.
  (void)changeSettings(state.root, [limit](Settings& s) { s.DownloadLimit = limit; });
}

void openLink(const WindowState& state, std::string_view id) {
  if (id == "limit") return stepDownloadLimit(state);
  const BuildSettings& links = screenSettings();
  const HWND owner = state.screen.window;
  if (id == "ios") return shellOpen(owner, links.appStoreURL);
  if (id == "android") return shellOpen(owner, links.googlePlayURL);
  if (id == "web") return shellOpen(owner, links.webURL);
  if (id == "logs") {
    const std::string log = joinPath(state.root, logFileName);
    auto info = lookupPath(log);
    if (info && info->kind == FileKind::regular)
      return shellOpen(owner, "explorer.exe", "/select,\"" + log + "\"");
    return shellOpen(owner, state.root);
  }
}

// The row of the control table the buttons show (before they first show
// one, the state's).
ControlRow shownRow(const ScreenState& screen) {
  return screen.buttonsShown ? screen.buttonsShown->row : controlsOf(snapshot());
}

void handleCommand(WindowState& state, Command command) {
  if (command != cmdLanguage) openMenu(state, false);
  switch (command) {
    case cmdPlay:
      if (state.updater && startPlayTask(*state.updater)) state.tick.launchRequested = true;
      return;
    case cmdCheck:
      if (state.updater && state.worker) (void)state.worker->checkUpdate(*state.updater);
      return;
    case cmdPause:
      if (state.updater && state.worker) state.worker->pause(*state.updater);
      return;
    case cmdResume:
      if (state.updater && state.worker) (void)state.worker->resume(*state.updater);
      return;
    case cmdLanguage:
      openMenu(state, !state.screen.input.menuOpen);
      return;
  }
}

std::string linkUnderCursor(const ScreenState& screen) {
  DesignPoint at = cursorDesign(screen);
  return at.inside ? hitLink(screen.frame.links, at.x, at.y) : std::string();
}

bool setHandCursor(const ScreenState& screen, WPARAM target, LPARAM hit) {
  HWND w = reinterpret_cast<HWND>(target);
  bool hand = false;
  if (isControl(screen, w)) {
    hand = IsWindowEnabled(w);
  } else if (w == screen.window && LOWORD(hit) == HTCLIENT) {
    hand = handCursor(linkUnderCursor(screen));
  }
  if (hand) SetCursor(LoadCursorW(nullptr, IDC_HAND));
  return hand;
}

bool click(WindowState& state) {
  const std::string id = linkUnderCursor(state.screen);
  if (!state.screen.input.menuOpen) {
    if (id.empty()) return false;
    openLink(state, id);
    return true;
  }
  // An open menu takes every click: a row picks a language, anything else just closes it.
  if (id.starts_with("lang:")) setLanguage(std::string_view(id).substr(5), state.root);
  openMenu(state, false);
  return true;
}

void paint(HWND h, const ScreenState& screen) {
  // Only a copy: the frame is composed where it changes (a tick, the
  // pointer, a key, a new size), so a paint the system asks for composes nothing.
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(h, &ps);
  if (const auto& buffer = screen.backBuffer; buffer && !screen.paintOff) {
    const RECT& r = ps.rcPaint;
    BitBlt(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, static_cast<HDC>(buffer->dc),
           r.left, r.top, SRCCOPY);
  }
  EndPaint(h, &ps);
}

LRESULT CALLBACK windowProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lp);
    SetWindowLongPtrW(h, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    // The handle is known from here on: the WM_SIZE of the creation lays out.
    if (auto* created = static_cast<WindowState*>(create->lpCreateParams)) {
      created->screen.window = h;
    }
  }
  WindowState* state = stateOf(h);
  // The few messages before WM_NCCREATE (WM_GETMINMAXINFO) get the defaults.
  if (!state) return DefWindowProcW(h, msg, wp, lp);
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
      state->tick.pointer.nudged = true;
      break;
  }
  switch (msg) {
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    case WM_SIZE:
      relayout(*state);
      return 0;
    case WM_PAINT:
      paint(h, state->screen);
      return 0;
    case WM_CLOSE:
      if (state->worker) state->worker->beginClosing();
      DestroyWindow(h);
      return 0;
    case WM_QUERYENDSESSION:
      // Nothing to ask the player: a cancelled run leaves every file whole.
      return TRUE;
    case WM_ENDSESSION:
      // The session really ends (another program may still veto the query,
      // so nothing is stopped before this). The process may be ended at any
      // moment after this returns.
      if (wp) {
        if (state->worker) state->worker->beginClosing();
        (void)waitForWorker(sessionEndBound);
        DestroyWindow(h);
      }
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_SETCURSOR:
      if (setHandCursor(state->screen, wp, lp)) return 1;
      break;
    case WM_DRAWITEM:
      paintControl(state->screen, state->text, reinterpret_cast<const void*>(lp));
      return 1;
    case WM_COMMAND:
      if (const std::optional<Control> c = controlOfId(LOWORD(wp))) {
        handleCommand(*state, commandOf(*c, shownRow(state->screen)));
      }
      return 0;
    case WM_TIMER:
      tick(*state);
      return 0;
    case taskbarMessage:
      taskbarInit();
      return 0;
    case WM_FONTCHANGE:
      state->text.flush();
      recomposeAll(*state);
      return 0;
    case WM_SETTINGCHANGE:  // font smoothing among others
    case WM_TIMECHANGE:     // the times the dock shows
    case WM_DISPLAYCHANGE:
      recomposeAll(*state);
      break;
    case WM_CTLCOLORBTN:
      return reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH));
    case WM_LBUTTONUP:
      if (click(*state)) return 0;
      break;
    case WM_DPICHANGED: {
      const RECT* r = reinterpret_cast<const RECT*>(lp);
      SetWindowPos(h, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      relayout(*state);
      return 0;
    }
  }
  return DefWindowProcW(h, msg, wp, lp);
}

Focus focusOf(const ScreenState& screen, HWND w) {
  if (w && w == screen.controls[Control::check]) return Focus::checkButton;
  if (w && w == screen.controls[Control::language]) return Focus::languageButton;
  return Focus::elsewhere;
}

// Keys are taken from the queue before dispatch, so they work whichever of
// the four windows has the focus.
bool handleKey(WindowState& state, const MSG& m) {
  if (m.message != WM_KEYDOWN) return false;
  ScreenState& screen = state.screen;
  MenuKeys menu{screen.input.menuOpen, screen.input.menuIndex};
  MenuKeyResult r = menuKey(menu, static_cast<unsigned>(m.wParam));
  if (r.consumed) {
    screen.input.menuIndex = menu.index;
    if (!r.choose.empty()) setLanguage(r.choose, state.root);
    if (r.close) openMenu(state, false);
    refreshFrame(state);
    return true;
  }
  // Esc only ever closes the menu. Left to the dialog manager it would
  // become IDCANCEL, which is the check button's id.
  if (m.wParam == keyEscape) return true;
  if (m.wParam == keyF5) {
    handleCommand(state, shownRow(screen).checkCommand);
    return true;
  }
  if (m.wParam == keyP) {
    if (std::optional<Command> c = pauseKeyCommand(shownRow(screen))) handleCommand(state, *c);
    return true;
  }
  if (m.wParam == keyReturn) {
    handleCommand(state, enterCommand(focusOf(screen, GetFocus()), shownRow(screen)));
    return true;
  }
  return false;
}

void messageLoop(WindowState& state) {
  MSG m;
  while (GetMessageW(&m, nullptr, 0, 0) > 0) {
    if (handleKey(state, m)) continue;
    if (IsDialogMessageW(state.screen.window, &m)) continue;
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

void createControls(ScreenState& screen, HINSTANCE instance) {
  // In the tab order: language, check, play.
  for (Control c : {Control::language, Control::check, Control::play}) {
    screen.controls[c] = CreateWindowExW(
        0, L"BUTTON", L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW, 0, 0, 1, 1,
        screen.window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(controlId(c))), instance,
        nullptr);
  }
}

struct IconHolder {
  HICON icon = static_cast<HICON>(nativeIcon());
  ~IconHolder() {
    if (icon) DestroyIcon(icon);
  }
};

}  // namespace

Error runUI(Updater& updater, const BuildSettings& settings) {
  WindowState state;
  state.root = updater.Layout.root();
  state.updater = &updater;
  state.smokeRun =
      smokeRunActive(settings.insecureAllowed(), environmentValue("TM_LAUNCHER_TEST_SMOKE"));
  // The test builds' frame switches, honoured like the smoke switch.
  state.screen.paintOff =
      smokeRunActive(settings.insecureAllowed(), environmentValue("TM_LAUNCHER_BENCH_NO_PAINT"));
  if (smokeRunActive(settings.insecureAllowed(),
                     environmentValue("TM_LAUNCHER_TEST_FRAME_PROOF"))) {
    state.screen.proofLog = joinPath(updater.Layout.root(), frameProofFileName);
  }
  setScreenSettings(settings);
  initLanguage(updater.Layout.root());
  const Settings saved = readSettings(updater.Layout.root());
  if (updater.Net.Pacer) updater.Net.Pacer->setLimit(saved.DownloadLimit);
  {
    std::lock_guard lock(uiMutex);
    sharedState.downloadLimit = saved.DownloadLimit;
  }
  loadNewsCache(updater.Layout.root());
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
  state.background.prepare(at.clientWidth, at.clientHeight);
  const HWND window = CreateWindowExW(0, className, L"Tarro Merund", windowStyle, at.x, at.y,
                                      at.width, at.height, nullptr, nullptr, instance, &state);
  if (!window) return systemError("CreateWindowExW");
  state.screen.window = window;

  const BOOL dark = TRUE;
  (void)setWindowAttribute(window, 20, &dark, sizeof dark);  // DWMWA_USE_IMMERSIVE_DARK_MODE
  const COLORREF caption = RGB(14, 19, 26);
  (void)setWindowAttribute(window, 35, &caption, sizeof caption);  // DWMWA_CAPTION_COLOR
  createControls(state.screen, instance);

  updater.Reports.Notify = applyProgress;
  updater.Log = [root = updater.Layout.root()](const Error& e) { logErrorIn(root, e); };
  // The handle goes by value: the run's thread must not read the window
  // thread's variables, and a posted close is the one message it may send.
  state.worker.emplace(defaultWorkerHooks([window] { PostMessageW(window, WM_CLOSE, 0, 0); }));
  state.worker->startPaused(saved.Paused);

  relayout(state);
  tick(state);
  SetTimer(window, frameTimer, frameMilliseconds, nullptr);
  if (!state.smokeRun) ShowWindow(window, SW_SHOWNORMAL);
  UpdateWindow(window);
  SetFocus(state.screen.controls[Control::play]);
  (void)state.worker->checkUpdate(updater);
  PostMessageW(window, taskbarMessage, 0, 0);

  messageLoop(state);

  // The buffers go now, while the graphics system is surely there, not in
  // the process's static destruction.
  state.screen = {};
  state.background.release();
  // The update run reads the Updater and the state; it must be gone before
  // they are. A play task only waits for the game, which outlives us anyway.
  const bool workerDone = waitForWorker(workerBound);
  if (!workerDone || !waitForPlayTasks(std::chrono::milliseconds(0))) {
    // Something still holds the Updater: end the process here rather than
    // free what it uses. The instance lock goes with the process.
    ExitProcess(0);
  }
  return {};
}

}  // namespace tarro
