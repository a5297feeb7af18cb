// The live launcher window against a minimal Win32 window (the same class
// and window styles, a 980 x 620 client, one BitBlt of a back buffer per
// paint), each started as its own process in the same run:
//   - time from process start to the first painted frame (the launcher's
//     includes its artwork decode): the window is visible and its thread has
//     answered a sent message, which it does only once it pumps messages,
//     after the first paint;
//   - CPU over an idle stretch after the first check (the minimal window has
//     nothing to do at all, so the difference is the cost of idling);
//   - CPU over the same stretch of a download at 5 MB/s at 980 x 620 and at
//     1960 x 1240 (every tick repaints while busy); the minimal window
//     downloads the same file at the same rate through WinHTTP on a thread
//     of its own, writing and hashing it as any installer must, and draws
//     nothing, so the ratio is what the drawing and the window cost;
//   - the same two download stretches for the same launcher with painting
//     switched off (TM_LAUNCHER_BENCH_NO_PAINT=1: it composes, copies and
//     paints nothing), so the painting's own share is the difference;
//   - peak working set.
// CPU counts every process of the session: the program measured, Wine's
// server and its other processes of this prefix (the desktop, services), and
// the X server (TM_BENCH_XVFB_PID), each stretch against the same stretch of
// the peer. bench/window_bench_session starts a prefix, wineserver and
// display of the bench's own, so that nothing else is counted.
//   window_bench <TarroMerundLauncherWindowTest.exe> [seconds, default 10]
//   window_bench <TarroMerundLauncherWindowTest.exe> --first-frame [runs, default 10]
//     only the first frame, the two windows started alternately, with medians
// Windows only, under Wine on an X display (DISPLAY) of at least 2000 x 1300,
// with TM_TEST_SOURCE_DIR naming tests/ for the release server. The launcher
// must be the test build that fetches
// http://127.0.0.1:47613/launcher/stable.json and trusts the test key, with
// the tests' substitute TarroMerund.exe beside it.
#include <cstdio>
#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/wide.h"
#include "draw/dib.h"
#include "platform/http.h"
#include "support/release_fixture.h"
#include "support/release_server.h"
#include "support/temp_dir.h"
#include "update/release/crypto.h"

namespace tarro {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr wchar_t launcherClass[] = L"TarroMerundLauncherWindow";
constexpr wchar_t minimalClass[] = L"TarroMerundBenchMinimalWindow";
constexpr DWORD windowStyle = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
constexpr int releasePort = 47613;

// ---- the peer: the least a window of this size can do ----

dib minimalBuffer;
bool minimalAnimated = false;

// The peer's download: the bytes through the platform's WinHTTP client into
// a file, hashed as they arrive, as the launcher's own download does with
// them, and nothing drawn.
void download(const std::string& url, const std::wstring& path) {
  auto client = newHttpClient();
  auto r = client->get(Context(), url);
  if (!r || r->status != 200) return;
  HANDLE out = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (out == INVALID_HANDLE_VALUE) return;
  Sha256 sha;
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    auto n = r->body->read(buffer.data(), buffer.size());
    if (!n || *n == 0) break;
    sha.update(buffer.data(), *n);
    DWORD written = 0;
    if (!WriteFile(out, buffer.data(), static_cast<DWORD>(*n), &written, nullptr)) break;
  }
  CloseHandle(out);
}

void fillBuffer(int w, int h) {
  minimalBuffer.free();
  auto made = newDIB(w, h);
  if (!made) return;
  minimalBuffer = std::move(*made);
  auto px = minimalBuffer.pixels();
  for (size_t i = 0; i + 3 < px.size(); i += 4) {
    px[i] = 26, px[i + 1] = 19, px[i + 2] = 14, px[i + 3] = 255;
  }
}

LRESULT CALLBACK minimalProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_SIZE:
      if (LOWORD(lp) > 0 && HIWORD(lp) > 0) fillBuffer(LOWORD(lp), HIWORD(lp));
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      if (minimalBuffer.dc) {
        BitBlt(dc, 0, 0, minimalBuffer.w, minimalBuffer.h, static_cast<HDC>(minimalBuffer.dc), 0, 0,
               SRCCOPY);
      }
      EndPaint(h, &ps);
      return 0;
    }
    case WM_TIMER:
      if (minimalAnimated) InvalidateRect(h, nullptr, FALSE);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(h, msg, wp, lp);
}

int minimalWindow(bool animated, const std::string& url = {}, const std::wstring& file = {}) {
  minimalAnimated = animated;
  if (!url.empty()) std::thread([url, file] { download(url, file); }).detach();
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = minimalProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = minimalClass;
  if (!RegisterClassExW(&wc)) return 1;
  RECT r{0, 0, 980, 620};
  AdjustWindowRectEx(&r, windowStyle, FALSE, 0);
  RECT work{0, 0, 1024, 768};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  const int w = r.right - r.left, h = r.bottom - r.top;
  HWND window = CreateWindowExW(
      0, minimalClass, L"Minimal", windowStyle, work.left + (work.right - work.left - w) / 2,
      work.top + (work.bottom - work.top - h) / 2, w, h, nullptr, nullptr, instance, nullptr);
  if (!window) return 1;
  // The launcher's frame timer, so both wake up equally often.
  SetTimer(window, 1, 33, nullptr);
  ShowWindow(window, SW_SHOWNORMAL);
  UpdateWindow(window);
  MSG m;
  while (GetMessageW(&m, nullptr, 0, 0) > 0) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  return 0;
}

// ---- the driver ----

double since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

void pause(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

struct Child {
  HANDLE process = nullptr;
  DWORD pid = 0;
  Clock::time_point started;
  std::string commandLine;  // as Wine names the Linux process: no quotes
  std::wstring linuxPid;    // under Wine
};

void findLinuxProcess(Child& c);

Child start(const std::wstring& program, const std::wstring& arguments) {
  std::wstring line = L"\"" + program + L"\" " + arguments;
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  Child c;
  c.started = Clock::now();
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &si, &pi)) {
    std::fprintf(stderr, "cannot start %s (error %lu)\n", narrow(program).c_str(), GetLastError());
    std::exit(1);
  }
  CloseHandle(pi.hThread);
  c.commandLine = narrow(program);
  std::string unquoted = narrow(arguments);
  std::erase(unquoted, '"');
  if (!unquoted.empty()) c.commandLine.append(" ").append(unquoted);
  c.process = pi.hProcess;
  c.pid = pi.dwProcessId;
  return c;
}

HWND windowOf(const Child& c, const wchar_t* cls) {
  struct Search {
    DWORD pid;
    const wchar_t* cls;
    HWND found;
  } s{c.pid, cls, nullptr};
  EnumWindows(
      [](HWND w, LPARAM p) -> BOOL {
        auto* s = reinterpret_cast<Search*>(p);
        DWORD pid = 0;
        wchar_t name[64] = {};
        GetWindowThreadProcessId(w, &pid);
        GetClassNameW(w, name, 64);
        if (pid != s->pid || std::wcscmp(name, s->cls) != 0) return TRUE;
        s->found = w;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&s));
  return s.found;
}

// Seconds from process start until the window is visible and its thread
// answers: both windows show, paint with UpdateWindow, then pump messages.
double firstFrame(Child& c, const wchar_t* cls, HWND& window) {
  while (since(c.started) < 120) {
    window = windowOf(c, cls);
    if (window && IsWindowVisible(window) &&
        SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_BLOCK, 60000, nullptr)) {
      const double seconds = since(c.started);
      findLinuxProcess(c);
      return seconds;
    }
    Sleep(1);
  }
  std::fprintf(stderr, "no window appeared\n");
  std::exit(1);
}

// Wine answers GetProcessTimes for another process with next to nothing, and
// every Wine process is a Linux process: its figures come from /proc, found
// by the Windows command line Wine gives it. On Windows the system's own.
std::string procText(const std::wstring& path) {
  HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return {};
  std::string text;
  char buffer[4096];
  DWORD n = 0;
  while (ReadFile(f, buffer, sizeof buffer, &n, nullptr) && n > 0) text.append(buffer, n);
  CloseHandle(f);
  return text;
}

std::wstring procFolder(const Child& c) {
  if (!c.linuxPid.empty()) return L"Z:\\proc\\" + c.linuxPid;
  return {};
}

void findLinuxProcess(Child& c) {
  WIN32_FIND_DATAW found;
  HANDLE h = FindFirstFileW(L"Z:\\proc\\*", &found);
  if (h == INVALID_HANDLE_VALUE) return;
  do {
    std::wstring name = found.cFileName;
    if (name.empty() || name.find_first_not_of(L"0123456789") != std::wstring::npos) continue;
    std::string line = procText(L"Z:\\proc\\" + name + L"\\cmdline");
    std::replace(line.begin(), line.end(), '\0', ' ');
    while (!line.empty() && line.back() == ' ') line.pop_back();
    if (line == c.commandLine) {
      c.linuxPid = name;
      break;
    }
  } while (FindNextFileW(h, &found));
  FindClose(h);
  if (c.linuxPid.empty() && GetFileAttributesW(L"Z:\\proc\\self") != INVALID_FILE_ATTRIBUTES) {
    std::fprintf(stderr, "no Linux process runs \"%s\"; CPU from GetProcessTimes\n",
                 c.commandLine.c_str());
  }
}

// A whole-number field of a /proc file: in stat by position (1-based), in
// status after its name.
double statField(const Child& c, int position) {
  std::string stat = procText(procFolder(c) + L"\\stat");
  size_t at = stat.rfind(')');  // the name in brackets may hold blanks
  if (at == std::string::npos) return 0;
  std::istringstream in(stat.substr(at + 2));
  std::string field;
  for (int i = 3; i <= position && in >> field; ++i) {
  }
  return std::atof(field.c_str());
}

double cpuSeconds(const Child& c) {
  if (!c.linuxPid.empty()) return (statField(c, 14) + statField(c, 15)) / 100.0;  // USER_HZ
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(c.process, &created, &exited, &kernel, &user)) return 0;
  auto value = [](FILETIME f) {
    return (static_cast<uint64_t>(f.dwHighDateTime) << 32 | f.dwLowDateTime) / 1e7;
  };
  return value(kernel) + value(user);
}

// The processes of this session besides the one measured and this driver:
// every Linux process of this Wine prefix (its environment names it) and the
// X server. Read by /proc; nothing under Windows itself.
struct SessionProcess {
  std::wstring pid;
  int part;  // 1 Wine's server, 2 the X server, 3 any other process of the prefix
};

std::vector<SessionProcess> sessionProcesses(const Child& measured) {
  std::vector<SessionProcess> found;
  const char* prefix = std::getenv("WINEPREFIX");
  // Wine's server cannot be found from inside (its /proc entries do not
  // open for a Wine process): the session names it, and the X server.
  std::wstring named[2];
  for (int i : {0, 1}) {
    const char* pid = std::getenv(i == 0 ? "TM_BENCH_WINESERVER_PID" : "TM_BENCH_XVFB_PID");
    if (!pid || !*pid) continue;
    named[i] = std::wstring(pid, pid + std::strlen(pid));
    found.push_back({named[i], i + 1});
  }
  if (!prefix || !*prefix) return found;
  const std::string wanted = std::string("WINEPREFIX=") + prefix;
  WIN32_FIND_DATAW entry;
  HANDLE h = FindFirstFileW(L"Z:\\proc\\*", &entry);
  if (h == INVALID_HANDLE_VALUE) return found;
  do {
    std::wstring name = entry.cFileName;
    if (name.empty() || name.find_first_not_of(L"0123456789") != std::wstring::npos) continue;
    if (name == measured.linuxPid || name == named[0] || name == named[1]) continue;
    std::string env = procText(L"Z:\\proc\\" + name + L"\\environ");
    bool ours = false;
    for (size_t at = 0; at < env.size();) {
      const size_t end = std::min(env.find('\0', at), env.size());
      if (env.compare(at, end - at, wanted) == 0) ours = true;
      at = end + 1;
    }
    if (!ours) continue;
    // Not counted: this driver, and the release server, which stands for a
    // remote host.
    std::string line = procText(L"Z:\\proc\\" + name + L"\\cmdline");
    if (line.find("window_bench.exe") != std::string::npos &&
        line.find("--minimal") == std::string::npos) {
      continue;
    }
    if (line.find("release_server.py") != std::string::npos) continue;
    found.push_back({name, 3});
  } while (FindNextFileW(h, &entry));
  FindClose(h);
  return found;
}

double linuxCpuSeconds(const std::wstring& pid) {
  Child c;
  c.linuxPid = pid;
  return (statField(c, 14) + statField(c, 15)) / 100.0;
}

// Percent of one core over a stretch: the process measured, Wine's server,
// the X server and the prefix's other processes; their sum is the figure.
struct Cpu {
  double own = 0, server = 0, display = 0, other = 0;
  double total() const { return own + server + display + other; }
};

Cpu cpuPercent(const Child& c, double seconds) {
  std::vector<SessionProcess> session = sessionProcesses(c);
  std::vector<double> before;
  for (const SessionProcess& p : session) before.push_back(linuxCpuSeconds(p.pid));
  const double ownBefore = cpuSeconds(c);
  const auto t = Clock::now();
  pause(seconds);
  const double elapsed = since(t);
  Cpu cpu;
  cpu.own = 100.0 * (cpuSeconds(c) - ownBefore) / elapsed;
  // A process of the prefix that started during the stretch counts whole.
  for (const SessionProcess& p : sessionProcesses(c)) {
    double from = 0;
    for (size_t i = 0; i < session.size(); ++i) {
      if (session[i].pid == p.pid) from = before[i];
    }
    const double share = 100.0 * std::max(0.0, linuxCpuSeconds(p.pid) - from) / elapsed;
    (p.part == 1 ? cpu.server : p.part == 2 ? cpu.display : cpu.other) += share;
  }
  return cpu;
}

double peakMiB(const Child& c) {
  if (!c.linuxPid.empty()) {
    std::string status = procText(procFolder(c) + L"\\status");
    size_t at = status.find("VmHWM:");
    if (at != std::string::npos) return std::atof(status.c_str() + at + 6) / 1024.0;
  }
  PROCESS_MEMORY_COUNTERS pmc{};
  pmc.cb = sizeof pmc;
  if (!K32GetProcessMemoryInfo(c.process, &pmc, sizeof pmc)) return 0;
  return static_cast<double>(pmc.PeakWorkingSetSize) / (1024.0 * 1024.0);
}

// Where a process's resident memory lies: its mappings' resident sizes by
// what they map (anonymous memory, Wine's own heaps and DIB sections among
// it, apart from files), the largest first.
std::string memoryMap(const Child& c) {
  if (c.linuxPid.empty()) return {};
  std::istringstream in(procText(procFolder(c) + L"\\smaps"));
  std::vector<std::pair<double, std::string>> parts;
  std::string line, name;
  while (std::getline(in, line)) {
    if (line.starts_with("Rss:")) {
      const double kib = std::atof(line.c_str() + 4);
      auto it = std::find_if(parts.begin(), parts.end(), [&](auto& p) { return p.second == name; });
      if (it == parts.end()) {
        parts.push_back({kib, name});
      } else {
        it->first += kib;
      }
      continue;
    }
    // A mapping's first line: range, permissions, offset, device, inode, name.
    std::istringstream fields(line);
    std::string range, perms, offset, device, inode, path;
    if (!(fields >> range >> perms >> offset >> device >> inode)) continue;
    if (range.find('-') == std::string::npos || line.find(':') == std::string::npos) continue;
    std::getline(fields >> std::ws, path);
    name = path.empty() ? "[anonymous]" : path.substr(path.rfind('/') + 1);
  }
  std::sort(parts.rbegin(), parts.rend());
  std::string out;
  double rest = 0;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i < 8) {
      char one[160];
      std::snprintf(one, sizeof one, "    %8.1f MiB  %s\n", parts[i].first / 1024,
                    parts[i].second.c_str());
      out += one;
    } else {
      rest += parts[i].first;
    }
  }
  char tail[80];
  std::snprintf(tail, sizeof tail, "    %8.1f MiB  everything else\n", rest / 1024);
  return out + tail;
}

void resizeClient(HWND window, int w, int h) {
  RECT r{0, 0, w, h};
  AdjustWindowRectEx(&r, static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongW(window, GWL_EXSTYLE)));
  SetWindowPos(window, nullptr, 0, 0, r.right - r.left, r.bottom - r.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  RECT client{};
  GetClientRect(window, &client);
  if (client.right != w || client.bottom != h) {
    std::fprintf(stderr, "window is %ldx%ld, not %dx%d (is the display big enough?)\n",
                 client.right, client.bottom, w, h);
  }
}

void close(const Child& c, HWND window) {
  PostMessageW(window, WM_CLOSE, 0, 0);
  if (WaitForSingleObject(c.process, 30000) != WAIT_OBJECT_0) TerminateProcess(c.process, 1);
  CloseHandle(c.process);
}

template <class Condition>
void waitFor(const char* what, Condition done) {
  const auto t = Clock::now();
  while (!done()) {
    if (since(t) > 120) {
      std::fprintf(stderr, "gave up waiting for %s\n", what);
      std::exit(1);
    }
    Sleep(50);
  }
}

struct Figures {
  std::string memory;  // resident memory by mapping at the end of the busy stretches
  double firstFrame = 0;
  Cpu idle;
  Cpu download980;
  Cpu download1960;
  double peak = 0;
};

void row(const char* name, double launcher, double minimal, const char* unit) {
  std::printf("%-36s %10.3f %10.3f %8.2f  %s\n", name, launcher, minimal,
              minimal > 0 ? launcher / minimal : 0.0, unit);
}

// A stretch's total, then its parts.
void cpuRows(const char* name, const Cpu& launcher, const Cpu& minimal) {
  row(name, launcher.total(), minimal.total(), "% of one core, all processes");
  row("    the program itself", launcher.own, minimal.own, "");
  row("    wineserver", launcher.server, minimal.server, "");
  row("    Xvfb", launcher.display, minimal.display, "");
  row("    the prefix's other processes", launcher.other, minimal.other, "");
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Only the first frame, `runs` times each, the two windows alternating so
// that a load that comes and goes on a shared machine falls on both alike:
// the wall time from process start, and the CPU the process had used by
// then (which a loaded machine stretches far less). Prints every run and
// the medians.
int firstFrames(const std::wstring& launcher, int runs) {
  test::TempDir dir;
  const fs::path site = dir.path() / "site";
  const std::string launcherBytes = test::readFile(launcher);
  std::vector<test::ReleaseFile> game = {
      {"TarroMerund.exe", test::readFile(fs::path(launcher).parent_path() / "TarroMerund.exe")}};
  test::ReleaseFixture release(game, launcherBytes, 1, "1.0.0");
  release.writeTree(site);
  test::ReleaseServer server(site, {.port = releasePort});
  SetEnvironmentVariableW(L"LOCALAPPDATA", (dir.path() / "local").wstring().c_str());
  const std::wstring self = [] {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return std::wstring(path);
  }();
  std::vector<double> wall[2], cpu[2];  // [0] launcher, [1] minimal
  std::printf("%-4s %10s %10s %10s %10s\n", "run", "launcher", "minimal", "cpu l.", "cpu m.");
  for (int i = 0; i < runs; ++i) {
    for (int k : {0, 1}) {
      Child c = k == 0 ? start(launcher, L"") : start(self, L"--minimal");
      HWND w = nullptr;
      wall[k].push_back(firstFrame(c, k == 0 ? launcherClass : minimalClass, w));
      cpu[k].push_back(cpuSeconds(c));
      close(c, w);
      pause(0.5);  // the closed process's exit is not part of the next start
    }
    std::printf("%-4d %10.3f %10.3f %10.3f %10.3f\n", i + 1, wall[0].back(), wall[1].back(),
                cpu[0].back(), cpu[1].back());
  }
  std::printf("%-36s %10s %10s %8s\n", "figure", "launcher", "minimal", "ratio");
  row("median start to first frame", median(wall[0]), median(wall[1]), "s");
  row("median CPU to first frame", median(cpu[0]), median(cpu[1]), "s");
  return 0;
}

int run(const std::wstring& launcher, double seconds) {
  test::TempDir dir;
  const fs::path site = dir.path() / "site";
  const std::string launcherBytes = test::readFile(launcher);
  // The tests' substitute game beside the test launcher answers the probe.
  std::vector<test::ReleaseFile> game = {
      {"TarroMerund.exe", test::readFile(fs::path(launcher).parent_path() / "TarroMerund.exe")},
      {"TarroMerund.pck", std::string(300000, 'p')}};
  // The release names this very launcher, so nothing hands over.
  test::ReleaseFixture first(game, launcherBytes, 1, "1.0.0");
  first.writeTree(site);
  test::ReleaseServer server(site, {.port = releasePort});
  SetEnvironmentVariableW(L"LOCALAPPDATA", (dir.path() / "local").wstring().c_str());
  const fs::path versions = dir.path() / "local" / "TarroMerund" / "Launcher" / "versions";
  const std::wstring self = [] {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return std::wstring(path);
  }();
  Figures l, m;

  // First start: install the small build, then idle.
  {
    Child c = start(launcher, L"");
    HWND w = nullptr;
    l.firstFrame = firstFrame(c, launcherClass, w);
    waitFor("the first install", [&] {
      std::error_code ec;
      return !server.requests("/launcher/stable.json").empty() && fs::exists(versions, ec) &&
             !fs::is_empty(versions, ec);
    });
    pause(3);  // the check settles on "ready"
    std::printf("counted beside each program:");
    for (const SessionProcess& p : sessionProcesses(c)) {
      std::string comm = procText(L"Z:\\proc\\" + p.pid + L"\\comm");
      while (!comm.empty() && comm.back() == '\n') comm.pop_back();
      std::printf(" %s (%s)", narrow(p.pid).c_str(), comm.c_str());
    }
    std::printf("\n");
    l.idle = cpuPercent(c, seconds);
    l.peak = peakMiB(c);
    close(c, w);
  }
  {
    Child c = start(self, L"--minimal");
    HWND w = nullptr;
    m.firstFrame = firstFrame(c, minimalClass, w);
    pause(3);
    m.idle = cpuPercent(c, seconds);
    m.peak = peakMiB(c);
    close(c, w);
  }

  // A second release with a large file served slowly enough to outlast
  // both stretches.
  std::vector<test::ReleaseFile> files = game;
  // Enough for both launchers' stretches at 5 MB/s (the second one resumes
  // the first one's partial download), the peer's download from its start.
  std::string big(320u << 20, '\0');
  uint64_t x = 88172645463325252ull;
  for (char& b : big) x ^= x << 13, x ^= x >> 7, x ^= x << 17, b = static_cast<char>(x);
  files.push_back({"data/big.pck", std::move(big)});
  test::ReleaseFixture second(std::move(files), launcherBytes, 2, "1.1.0");
  second.writeTree(site);
  std::string bigPath;
  for (const Asset& a : second.release.Game.Files) {
    if (a.Path == "data/big.pck") bigPath = "/launcher/" + a.URL;
  }
  // 5 MB/s: 16 KiB every 3.28 ms, every answer a line of its own.
  server.rule(bigPath, test::ServerRule{.DripBytes = 16384, .DripMs = 1000.0 * 16384 / 5e6});
  // Each download stretch starts only once that process's own download has.
  auto downloadStarted = [&] {
    const size_t before = server.requests(bigPath).size();
    return [&server, bigPath, before] { return server.requests(bigPath).size() > before; };
  };
  // The same two stretches of repainting for both windows, then the close.
  auto busyStretches = [&](Child& c, HWND w, Figures& f) {
    pause(1);
    f.download980 = cpuPercent(c, seconds);
    resizeClient(w, 1960, 1240);
    pause(1);
    f.download1960 = cpuPercent(c, seconds);
    f.peak = std::max(f.peak, peakMiB(c));
    f.memory = memoryMap(c);
    close(c, w);
  };
  {
    auto started = downloadStarted();
    Child c = start(launcher, L"");
    HWND w = nullptr;
    (void)firstFrame(c, launcherClass, w);
    waitFor("the download", started);
    busyStretches(c, w, l);
  }
  {
    auto started = downloadStarted();
    const std::wstring peerFile = (dir.path() / "peer-download.pck").wstring();
    Child c = start(self, L"--minimal-download " + wide(server.url(bigPath)).value_or(L"") +
                              L" \"" + peerFile + L"\"");
    HWND w = nullptr;
    (void)firstFrame(c, minimalClass, w);
    waitFor("the peer's download", started);
    busyStretches(c, w, m);
  }
  Figures off;
  {
    auto started = downloadStarted();
    SetEnvironmentVariableW(L"TM_LAUNCHER_BENCH_NO_PAINT", L"1");
    Child c = start(launcher, L"");
    SetEnvironmentVariableW(L"TM_LAUNCHER_BENCH_NO_PAINT", nullptr);
    HWND w = nullptr;
    (void)firstFrame(c, launcherClass, w);
    waitFor("the download with painting off", started);
    busyStretches(c, w, off);
  }

  std::printf("%-36s %10s %10s %8s\n", "figure", "launcher", "minimal", "ratio");
  std::printf("(the minimal window downloads the same file at the same rate while it runs)\n");
  row("start to first frame", l.firstFrame, m.firstFrame, "s");
  cpuRows("idle CPU", l.idle, m.idle);
  cpuRows("download CPU at 980x620", l.download980, m.download980);
  cpuRows("  same, painting off", off.download980, m.download980);
  cpuRows("download CPU at 1960x1240", l.download1960, m.download1960);
  cpuRows("  same, painting off", off.download1960, m.download1960);
  row("peak working set", l.peak, m.peak, "MiB");
  std::printf("resident at the end of the download at 1960x1240, launcher:\n%s", l.memory.c_str());
  std::printf("the same, minimal window:\n%s", m.memory.c_str());
  std::printf("painting's share of the download: %.2f points at 980x620, %.2f at 1960x1240\n",
              l.download980.total() - off.download980.total(),
              l.download1960.total() - off.download1960.total());
  std::printf("idle CPU above the minimal window: %.2f points of one core over %.0f s\n",
              l.idle.total() - m.idle.total(), seconds);
  return 0;
}

}  // namespace
}  // namespace tarro

int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args = tarro::narrowArguments(argc, argv);
  if (!args.empty() && args[0] == "--minimal") return tarro::minimalWindow(false);
  if (!args.empty() && args[0] == "--minimal-animated") return tarro::minimalWindow(true);
  if (args.size() == 3 && args[0] == "--minimal-download") {
    return tarro::minimalWindow(false, args[1], tarro::wide(args[2]).value_or(L""));
  }
  if (args.empty()) {
    std::fprintf(stderr,
                 "usage: window_bench <TarroMerundLauncherWindowTest.exe> [seconds]\n"
                 "       window_bench <TarroMerundLauncherWindowTest.exe> --first-frame [runs]\n");
    return 2;
  }
  if (args.size() > 1 && args[1] == "--first-frame") {
    const int runs = args.size() > 2 ? std::atoi(args[2].c_str()) : 10;
    return tarro::firstFrames(tarro::wide(args[0]).value_or(L""), runs > 0 ? runs : 10);
  }
  const double seconds = args.size() > 1 ? std::atof(args[1].c_str()) : 10;
  return tarro::run(tarro::wide(args[0]).value_or(L""), seconds > 0 ? seconds : 10);
}
#else
int main() {
  std::puts("window_bench: the launcher window exists only in the Windows build");
  return 0;
}
#endif
