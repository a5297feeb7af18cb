#include <windows.h>

#include <algorithm>
#include <mutex>
#include <utility>

#include "base/system_error.h"
#include "base/wide.h"
#include "platform/process.h"

namespace tarro {

namespace {

constexpr DWORD sliceMs = 20;
constexpr DWORD pipeBufferSize = 64 * 1024;

void closeHandle(void*& h) {
  if (h) CloseHandle(static_cast<HANDLE>(h));
  h = nullptr;
}

// One argument as the C runtime and CommandLineToArgvW read it back: quotes
// only when needed, backslashes doubled only where a quote follows them.
void appendQuoted(std::string& line, const std::string& arg) {
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) {
    line += arg;
    return;
  }
  line += '"';
  size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      line.append(backslashes * 2 + 1, '\\');
    } else {
      line.append(backslashes, '\\');
    }
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, '\\');
  line += '"';
}

// The program name is read by simpler rules (no escapes, quotes just group),
// and a path cannot hold a quote, so it is always quoted as it stands.
std::string commandLine(const ProcessOptions& options) {
  std::string line = "\"" + options.program + "\"";
  for (const auto& a : options.args) {
    line += ' ';
    appendQuoted(line, a);
  }
  return line;
}

std::wstring_view envName(std::wstring_view entry) {
  // Entries such as "=C:=C:\games" (a drive's current folder) begin with '='.
  size_t eq = entry.find(L'=', 1);
  return entry.substr(0, eq);
}

bool sameName(std::wstring_view a, std::wstring_view b) {
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// The caller's environment without the names the extras set, then the extras,
// as a block for CREATE_UNICODE_ENVIRONMENT. Windows names match regardless
// of case, so "kv_disable_updates=0" must go as well.
Result<std::wstring> environmentBlock(const std::vector<std::string>& extras) {
  std::vector<std::wstring> add;
  for (const auto& e : extras) {
    auto w = wide(e);
    if (e.find('=') == std::string::npos || e.front() == '=' || !w) {
      return fail(Error("invalid environment entry: " + e).quoting(e));
    }
    add.push_back(std::move(*w));
  }
  std::wstring block;
  wchar_t* env = GetEnvironmentStringsW();
  if (!env) return fail(Error::fromSystem("GetEnvironmentStringsW", lastSystemError()));
  for (const wchar_t* p = env; *p; p += wcslen(p) + 1) {
    std::wstring_view entry(p);
    bool replaced = std::any_of(add.begin(), add.end(), [&](const std::wstring& e) {
      return sameName(envName(e), envName(entry));
    });
    if (!replaced) {
      block.append(entry);
      block += L'\0';
    }
  }
  FreeEnvironmentStringsW(env);
  for (const auto& e : add) {
    block += e;
    block += L'\0';
  }
  if (block.empty()) block += L'\0';
  block += L'\0';
  return block;
}

// Handles become inheritable only inside this lock, so a start on another
// thread cannot pick up our pipe even where the handle list is not honoured.
std::mutex startMutex;

struct AttributeList {
  std::vector<char> storage;
  LPPROC_THREAD_ATTRIBUTE_LIST list = nullptr;
  ~AttributeList() {
    if (list) DeleteProcThreadAttributeList(list);
  }
  // Restricts inheritance to exactly `handles`; false when unsupported.
  bool init(HANDLE* handles, size_t count) {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    if (size == 0) return false;
    storage.resize(size);
    auto* l = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
    if (!InitializeProcThreadAttributeList(l, 1, 0, &size)) return false;
    list = l;
    return UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles,
                                     count * sizeof(HANDLE), nullptr, nullptr);
  }
};

// Whatever the pipe holds right now; false once it is broken (closed).
bool drainPipe(void*& pipe, std::string& out) {
  char buf[65536];
  bool any = false;
  while (pipe) {
    DWORD avail = 0;
    if (!PeekNamedPipe(static_cast<HANDLE>(pipe), nullptr, 0, nullptr, &avail, nullptr)) {
      closeHandle(pipe);
      break;
    }
    if (avail == 0) break;
    DWORD got = 0;
    if (!ReadFile(static_cast<HANDLE>(pipe), buf, std::min<DWORD>(avail, sizeof buf), &got,
                  nullptr)) {
      closeHandle(pipe);
      break;
    }
    out.append(buf, got);
    any = any || got > 0;
  }
  return any;
}

// Whether the job this process runs in (if any) lets a child break away
// from it. A job that cannot be asked about is taken not to.
bool enclosingJobLetsGo() {
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  if (!QueryInformationJobObject(nullptr, JobObjectExtendedLimitInformation, &limits, sizeof limits,
                                 nullptr)) {
    return false;
  }
  return (limits.BasicLimitInformation.LimitFlags & JOB_OBJECT_LIMIT_BREAKAWAY_OK) != 0;
}

// A job that ends everything in it when its last handle goes: on kill(),
// and with our own exit too.
Result<HANDLE> treeJob() {
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  if (!job) return fail(Error::fromSystem("CreateJobObjectW", lastSystemError()));
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
  return job;
}

// The pipe a captured child writes its standard output and error into, and
// the null device it reads as its input. The child's ends are inheritable
// only while startMutex is held; whatever is not handed on is closed with
// this object.
class CapturePipe {
 public:
  CapturePipe() = default;
  CapturePipe(const CapturePipe&) = delete;
  CapturePipe& operator=(const CapturePipe&) = delete;
  ~CapturePipe() {
    closeChildEnds();
    if (read_) CloseHandle(read_);
  }

  Error open() {
    if (!CreatePipe(&read_, &write_, nullptr, pipeBufferSize)) {
      return Error::fromSystem("CreatePipe", lastSystemError());
    }
    nul_ = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, 0, nullptr);
    if (nul_ == INVALID_HANDLE_VALUE)
      return Error::fromSystem("CreateFileW NUL", lastSystemError());
    return Error();
  }

  void attach(STARTUPINFOW& si) const {
    si.dwFlags |= STARTF_USESTDHANDLES;
    si.hStdInput = nul_;
    si.hStdOutput = write_;
    si.hStdError = write_;
  }

  void inheritable(bool on) const {
    const DWORD flag = on ? HANDLE_FLAG_INHERIT : 0;
    SetHandleInformation(write_, HANDLE_FLAG_INHERIT, flag);
    SetHandleInformation(nul_, HANDLE_FLAG_INHERIT, flag);
  }

  // The handles the child is to inherit, and nothing else.
  bool limitInheritance(AttributeList& attrs) {
    childEnds_[0] = write_;
    childEnds_[1] = nul_;
    return attrs.init(childEnds_, 2);
  }

  // Once the child runs it holds its own copies of its ends.
  void closeChildEnds() {
    if (write_) CloseHandle(std::exchange(write_, nullptr));
    if (nul_ != INVALID_HANDLE_VALUE) CloseHandle(std::exchange(nul_, INVALID_HANDLE_VALUE));
  }

  HANDLE takeRead() { return std::exchange(read_, nullptr); }

 private:
  HANDLE read_ = nullptr;
  HANDLE write_ = nullptr;
  HANDLE nul_ = INVALID_HANDLE_VALUE;
  HANDLE childEnds_[2] = {};
};

// One start of a child: its command, the window and console it gets, the
// pipe its output comes back through and the job that is to hold its tree.
// Whatever the start ends in, the handles it does not hand on are closed.
class ChildStart {
 public:
  ChildStart(const ProcessOptions& options, const detail::JobJoin& join, std::wstring program,
             std::wstring line, std::wstring folder, std::wstring env)
      : options_(options),
        join_(join),
        program_(std::move(program)),
        line_(std::move(line)),
        folder_(std::move(folder)),
        env_(std::move(env)) {
    si_.StartupInfo.cb = sizeof si_;
  }
  ChildStart(const ChildStart&) = delete;
  ChildStart& operator=(const ChildStart&) = delete;
  ~ChildStart() {
    if (job_) CloseHandle(job_);
  }

  // The job, the window and the pipe, before anything starts.
  Error prepare() {
    // The child starts suspended so that nothing it starts can escape
    // before it is in the job.
    if (options_.ownTree) {
      auto job = treeJob();
      if (!job) return job.error();
      job_ = *job;
      flags_ |= CREATE_SUSPENDED;
    }
    if (options_.hidden) {
      si_.StartupInfo.dwFlags |= STARTF_USESHOWWINDOW;
      si_.StartupInfo.wShowWindow = SW_HIDE;
      // A child whose output comes to us through a pipe needs no console at
      // all. Given a hidden one instead, a console program gets a console
      // host process of its own, which outlives a child killed early in its
      // start (seen under Wine: the host then lives on, holding our output
      // open).
      flags_ |= options_.captureOutput ? DETACHED_PROCESS : CREATE_NO_WINDOW;
    }
    if (options_.captureOutput) {
      if (Error e = capture_.open()) return e;
      capture_.attach(si_.StartupInfo);
    }
    return Error();
  }

  // Starts the child, in its job where it can join one, and lets it run.
  Result<PROCESS_INFORMATION> launch() {
    PROCESS_INFORMATION pi{};
    if (DWORD error = create(0, pi)) {
      return fail(Error::fromSystem("CreateProcessW", static_cast<int>(error), options_.program));
    }
    if (job_ && !assign(pi.hProcess)) joinOutside(pi);
    if (options_.ownTree) ResumeThread(pi.hThread);
    CloseHandle(pi.hThread);
    pi.hThread = nullptr;
    capture_.closeChildEnds();
    return pi;
  }

  HANDLE takeJob() { return std::exchange(job_, nullptr); }
  HANDLE takeOutput() { return capture_.takeRead(); }

 private:
  // CreateProcessW; 0 or the system's error. Our ends of the child's
  // standard handles stay open for a second start, but never inheritable
  // outside the lock.
  DWORD create(DWORD moreFlags, PROCESS_INFORMATION& pi) {
    std::lock_guard lock(startMutex);
    BOOL inherit = FALSE;
    AttributeList attrs;
    STARTUPINFOEXW info = si_;
    DWORD all = flags_ | moreFlags;
    if (options_.captureOutput) {
      capture_.inheritable(true);
      inherit = TRUE;
      if (capture_.limitInheritance(attrs)) {
        info.lpAttributeList = attrs.list;
        all |= EXTENDED_STARTUPINFO_PRESENT;
      }
    }
    BOOL ok = CreateProcessW(program_.c_str(), line_.data(), nullptr, nullptr, inherit, all,
                             env_.empty() ? nullptr : env_.data(),
                             folder_.empty() ? nullptr : folder_.c_str(), &info.StartupInfo, &pi);
    DWORD error = ok ? 0 : GetLastError();
    if (options_.captureOutput) capture_.inheritable(false);
    return error;
  }

  bool assign(HANDLE process) const {
    return join_.assign ? join_.assign(job_, process)
                        : AssignProcessToJobObject(job_, process) != 0;
  }

  // Before Windows 8 a process in a job cannot join another, and we may
  // run in one (Explorer's compatibility job, a scheduler's, a remote
  // session's). Where that job lets children break away, a second copy
  // started outside it can join ours; the first, still suspended, has run
  // nothing yet and is ended. Otherwise the child runs unowned, and kill()
  // still ends the child itself.
  void joinOutside(PROCESS_INFORMATION& pi) {
    bool mayBreakAway = join_.mayBreakAway ? join_.mayBreakAway() : enclosingJobLetsGo();
    PROCESS_INFORMATION away{};
    if (mayBreakAway && create(CREATE_BREAKAWAY_FROM_JOB, away) == 0) {
      if (assign(away.hProcess)) {
        std::swap(pi, away);
      } else {
        CloseHandle(std::exchange(job_, nullptr));
      }
      TerminateProcess(away.hProcess, 1);
      WaitForSingleObject(away.hProcess, INFINITE);
      CloseHandle(away.hThread);
      CloseHandle(away.hProcess);
    } else {
      CloseHandle(std::exchange(job_, nullptr));
    }
  }

  const ProcessOptions& options_;
  const detail::JobJoin& join_;
  std::wstring program_;
  std::wstring line_;
  std::wstring folder_;
  std::wstring env_;
  STARTUPINFOEXW si_{};
  DWORD flags_ = CREATE_UNICODE_ENVIRONMENT;
  HANDLE job_ = nullptr;
  CapturePipe capture_;
};

}  // namespace

// ---- Process -------------------------------------------------------------

Process::Process(Process&& other) noexcept { *this = std::move(other); }

Process& Process::operator=(Process&& other) noexcept {
  if (this != &other) {
    release();
    pid_ = std::exchange(other.pid_, 0);
    output_ = std::move(other.output_);
    finished_ = std::exchange(other.finished_, false);
    ownTree_ = std::exchange(other.ownTree_, false);
    process_ = std::exchange(other.process_, nullptr);
    outRead_ = std::exchange(other.outRead_, nullptr);
    job_ = std::exchange(other.job_, nullptr);
  }
  return *this;
}

Process::~Process() { release(); }

void Process::release() {
  if (job_) TerminateJobObject(static_cast<HANDLE>(job_), 1);
  if (process_ && !finished_) {
    TerminateProcess(static_cast<HANDLE>(process_), 1);
    WaitForSingleObject(static_cast<HANDLE>(process_), INFINITE);
  }
  closeHandle(job_);
  closeHandle(process_);
  closeHandle(outRead_);
  pid_ = 0;
  finished_ = false;
  ownTree_ = false;
}

Result<Process> Process::start(const ProcessOptions& options) {
  return start(options, detail::JobJoin{});
}

Result<Process> Process::start(const ProcessOptions& options, const detail::JobJoin& join) {
  // An argument with a NUL leaves the command line wide-less as well.
  auto program = wide(options.program);
  auto line = wide(commandLine(options));
  auto folder = wide(options.workingDirectory);
  if (options.program.empty() || !program || !line || !folder) {
    return fail(Error::fromSystem("CreateProcessW", ERROR_INVALID_PARAMETER, options.program));
  }
  std::wstring env;
  if (!options.extraEnvironment.empty()) {
    auto block = environmentBlock(options.extraEnvironment);
    if (!block) return fail(block.error());
    env = std::move(*block);
  }

  ChildStart child(options, join, std::move(*program), std::move(*line), std::move(*folder),
                   std::move(env));
  if (Error e = child.prepare()) return fail(e);
  auto started = child.launch();
  if (!started) return fail(started.error());

  Process p;
  p.pid_ = started->dwProcessId;
  p.process_ = started->hProcess;
  p.outRead_ = child.takeOutput();
  p.job_ = child.takeJob();
  p.ownTree_ = p.job_ != nullptr;
  return p;
}

bool Process::ownsTree() const { return job_ != nullptr; }

Result<int> Process::wait(const Context& ctx) {
  if (!process_ || finished_) {
    return fail(Error::fromSystem("WaitForSingleObject", ERROR_INVALID_HANDLE));
  }
  HANDLE h = static_cast<HANDLE>(process_);
  for (;;) {
    bool got = drainPipe(outRead_, output_);
    DWORD timeout = got ? 0 : sliceMs;
    if (auto d = ctx.deadline()) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(*d - Context::Clock::now()).count();
      timeout = static_cast<DWORD>(std::clamp<int64_t>(left, 0, timeout));
    }
    DWORD r = WaitForSingleObject(h, timeout);
    if (r == WAIT_OBJECT_0) {
      finished_ = true;
      // Everything the child wrote is in the pipe by now; a grandchild that
      // kept the pipe open is not waited for.
      drainPipe(outRead_, output_);
      closeHandle(outRead_);
      DWORD code = 0;
      if (!GetExitCodeProcess(h, &code)) {
        return fail(Error::fromSystem("GetExitCodeProcess", lastSystemError()));
      }
      return static_cast<int>(code);
    }
    if (r == WAIT_FAILED) return fail(Error::fromSystem("WaitForSingleObject", lastSystemError()));
    if (ctx.done()) {
      Error why = ctx.err();
      if (Error e = kill()) return fail(e);
      WaitForSingleObject(h, INFINITE);
      finished_ = true;
      drainPipe(outRead_, output_);
      closeHandle(outRead_);
      return fail(why);
    }
  }
}

Error Process::kill() {
  if (job_) TerminateJobObject(static_cast<HANDLE>(job_), 1);
  if (!process_ || finished_) return Error();
  HANDLE h = static_cast<HANDLE>(process_);
  if (!TerminateProcess(h, 1)) {
    DWORD code = GetLastError();
    // Terminating a process that has already ended is refused; that is fine.
    if (WaitForSingleObject(h, 0) == WAIT_OBJECT_0) return Error();
    return Error::fromSystem("TerminateProcess", static_cast<int>(code));
  }
  return Error();
}

void Process::detach() {
  finished_ = true;
  // What is given up is not ended: the job goes without its kill on close.
  // And what the child starts from now on is not put in it: a program it
  // starts is where it would be had its parent not been ours, free to hold
  // a job of its own even where jobs do not nest.
  if (job_) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_SILENT_BREAKAWAY_OK;
    if (!SetInformationJobObject(static_cast<HANDLE>(job_), JobObjectExtendedLimitInformation,
                                 &limits, sizeof limits)) {
      limits.BasicLimitInformation.LimitFlags = 0;
      SetInformationJobObject(static_cast<HANDLE>(job_), JobObjectExtendedLimitInformation, &limits,
                              sizeof limits);
    }
    closeHandle(job_);
  }
  release();
}

// ---- ProcessHandle ---------------------------------------------------------

ProcessHandle::ProcessHandle(ProcessHandle&& other) noexcept { *this = std::move(other); }

ProcessHandle& ProcessHandle::operator=(ProcessHandle&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

ProcessHandle::~ProcessHandle() { close(); }

void ProcessHandle::close() { closeHandle(handle_); }

ProcessHandle::operator bool() const { return handle_ != nullptr; }

ProcessHandle::WaitResult ProcessHandle::wait(std::chrono::milliseconds timeout) const {
  if (!handle_) return WaitResult::failed;
  auto ms = static_cast<DWORD>(std::clamp<int64_t>(timeout.count(), 0, INFINITE - 1));
  switch (WaitForSingleObject(static_cast<HANDLE>(handle_), ms)) {
    case WAIT_OBJECT_0:
      return WaitResult::signalled;
    case WAIT_TIMEOUT:
      return WaitResult::timeout;
    default:
      return WaitResult::failed;
  }
}

// ---- inspection ------------------------------------------------------------

Result<ProcessImage> processPath(int64_t pid) {
  if (pid < 1 || pid > static_cast<int64_t>(MAXDWORD)) {
    return fail(Error::fromSystem("OpenProcess", ERROR_INVALID_PARAMETER));
  }
  HANDLE h =
      OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (!h) return fail(Error::fromSystem("OpenProcess", lastSystemError()));
  ProcessImage image;
  image.handle.handle_ = h;
  std::wstring buf(32768, L'\0');
  DWORD size = 32768;
  if (!QueryFullProcessImageNameW(h, 0, buf.data(), &size)) {
    return fail(Error::fromSystem("QueryFullProcessImageNameW", lastSystemError()));
  }
  // An ended process stays open-able while anyone holds a handle on it (and
  // under Wine for a moment after); it has no image worth naming any more.
  if (image.handle.wait(std::chrono::milliseconds(0)) != ProcessHandle::WaitResult::timeout) {
    return fail(Error::fromSystem("OpenProcess", ERROR_INVALID_PARAMETER));
  }
  image.path = narrow(std::wstring_view(buf.data(), size));
  return image;
}

Result<std::string> selfExecutablePath() {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return fail(Error::fromSystem("GetModuleFileNameW", lastSystemError()));
    if (n < buf.size()) return narrow(std::wstring_view(buf.data(), n));
    if (buf.size() >= 32768) {
      return fail(Error::fromSystem("GetModuleFileNameW", ERROR_INSUFFICIENT_BUFFER));
    }
    buf.resize(buf.size() * 2);
  }
}

int64_t currentProcessId() { return GetCurrentProcessId(); }

}  // namespace tarro
