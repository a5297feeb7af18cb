#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>
#include <utility>

#include "platform/process.h"

extern char** environ;

namespace tarro {

namespace {

// Polling slice while waiting: short enough that a cancelled context ends
// the wait promptly, long enough to cost nothing.
constexpr int sliceMs = 20;

int openPidfd(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  errno = ENOSYS;
  return -1;
#endif
}

void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

std::string_view envName(std::string_view entry) { return entry.substr(0, entry.find('=')); }

// The caller's environment without the names the extras set, then the extras:
// getenv takes the first match, so the inherited entry has to go.
Result<std::vector<std::string>> mergedEnvironment(const std::vector<std::string>& extras) {
  for (const auto& e : extras) {
    if (e.find('=') == std::string::npos || e.front() == '=' || e.find('\0') != std::string::npos) {
      return fail(Error("invalid environment entry: " + e).quoting(e));
    }
  }
  std::vector<std::string> out;
  for (char** p = environ; p && *p; ++p) {
    std::string_view entry(*p);
    bool replaced = std::any_of(extras.begin(), extras.end(),
                                [&](const std::string& e) { return envName(e) == envName(entry); });
    if (!replaced) out.emplace_back(entry);
  }
  out.insert(out.end(), extras.begin(), extras.end());
  return out;
}

int statusCode(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 1;
}

struct SpawnActions {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  SpawnActions() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnActions() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
};

// Reads whatever the pipe holds right now; false once the pipe is at its end
// or broken (the descriptor is then closed).
bool drainPipe(int& fd, std::string& out) {
  char buf[65536];
  while (fd >= 0) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    closeFd(fd);
  }
  return false;
}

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
    pidfd_ = std::exchange(other.pidfd_, -1);
    outRead_ = std::exchange(other.outRead_, -1);
  }
  return *this;
}

Process::~Process() { release(); }

void Process::release() {
  // What the child started may outlive it; its group id stays reserved while
  // any member lives, so it still names only them.
  if (pid_ > 0 && ownTree_) ::kill(-static_cast<pid_t>(pid_), SIGKILL);
  if (pid_ > 0 && !finished_) {
    ::kill(static_cast<pid_t>(pid_), SIGKILL);
    int status;
    while (waitpid(static_cast<pid_t>(pid_), &status, 0) < 0 && errno == EINTR) {
    }
  }
  closeFd(pidfd_);
  closeFd(outRead_);
  pid_ = 0;
  finished_ = false;
  ownTree_ = false;
}

Result<Process> Process::start(const ProcessOptions& options) {
  auto env = mergedEnvironment(options.extraEnvironment);
  if (!env) return fail(env.error());
  auto hasNul = [](const std::string& s) { return s.find('\0') != std::string::npos; };
  if (options.program.empty() || hasNul(options.program) || hasNul(options.workingDirectory) ||
      std::any_of(options.args.begin(), options.args.end(), hasNul)) {
    return fail(Error::fromSystem("start", EINVAL, options.program));
  }

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(options.program.c_str()));
  for (const auto& a : options.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : *env) envp.push_back(e.data());
  envp.push_back(nullptr);

  SpawnActions spawn;
  int pipeFds[2] = {-1, -1};
  if (options.captureOutput) {
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return fail(Error::fromSystem("pipe", errno));
    posix_spawn_file_actions_addopen(&spawn.actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&spawn.actions, pipeFds[1], 1);
    posix_spawn_file_actions_adddup2(&spawn.actions, pipeFds[1], 2);
  }
  if (!options.workingDirectory.empty()) {
    posix_spawn_file_actions_addchdir_np(&spawn.actions, options.workingDirectory.c_str());
  }
  // Descriptors opened anywhere in the launcher without close-on-exec (a
  // library's, a log file) must not reach the game.
  posix_spawn_file_actions_addclosefrom_np(&spawn.actions, 3);
  // The launcher may ignore SIGPIPE or block signals on this thread; the
  // child starts with the defaults.
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&spawn.attr, &all);
  posix_spawnattr_setsigmask(&spawn.attr, &none);
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (options.ownTree) {
    // A group of its own, led by the child: one signal reaches all it starts.
    posix_spawnattr_setpgroup(&spawn.attr, 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  posix_spawnattr_setflags(&spawn.attr, flags);

  pid_t pid = 0;
  int rc = posix_spawn(&pid, options.program.c_str(), &spawn.actions, &spawn.attr, argv.data(),
                       envp.data());
  if (pipeFds[1] >= 0) ::close(pipeFds[1]);
  if (rc != 0) {
    if (pipeFds[0] >= 0) ::close(pipeFds[0]);
    return fail(Error::fromSystem("start", rc, options.program));
  }

  Process p;
  p.pid_ = pid;
  p.ownTree_ = options.ownTree;
  p.pidfd_ = openPidfd(pid);
  p.outRead_ = pipeFds[0];
  if (p.outRead_ >= 0) fcntl(p.outRead_, F_SETFL, fcntl(p.outRead_, F_GETFL) | O_NONBLOCK);
  return p;
}

// A group of its own cannot be refused to a child we start.
bool Process::ownsTree() const { return ownTree_; }

Result<int> Process::wait(const Context& ctx) {
  if (pid_ <= 0 || finished_) return fail(Error::fromSystem("wait", ECHILD));
  for (;;) {
    int status = 0;
    pid_t r = waitpid(static_cast<pid_t>(pid_), &status, WNOHANG);
    if (r < 0 && errno != EINTR) return fail(Error::fromSystem("waitpid", errno));
    if (r == static_cast<pid_t>(pid_)) {
      finished_ = true;
      // Everything the child wrote is in the pipe by now; a grandchild that
      // kept the pipe open is not waited for.
      drainPipe(outRead_, output_);
      closeFd(outRead_);
      return statusCode(status);
    }
    if (ctx.done()) {
      Error why = ctx.err();
      if (Error e = kill()) return fail(e);
      while (waitpid(static_cast<pid_t>(pid_), &status, 0) < 0 && errno == EINTR) {
      }
      finished_ = true;
      drainPipe(outRead_, output_);
      closeFd(outRead_);
      return fail(why);
    }

    int timeout = sliceMs;
    if (auto d = ctx.deadline()) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(*d - Context::Clock::now()).count();
      timeout = static_cast<int>(std::clamp<int64_t>(left, 0, sliceMs));
    }
    pollfd fds[2];
    nfds_t n = 0;
    if (outRead_ >= 0) fds[n++] = {outRead_, POLLIN, 0};
    if (pidfd_ >= 0) fds[n++] = {pidfd_, POLLIN, 0};
    if (n == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(timeout));
    } else if (::poll(fds, n, timeout) < 0 && errno != EINTR) {
      return fail(Error::fromSystem("poll", errno));
    }
    drainPipe(outRead_, output_);
  }
}

Error Process::kill() {
  if (pid_ <= 0 || finished_) return Error();
  // The child is not reaped yet, so its id cannot have been reused.
  if (ownTree_) ::kill(-static_cast<pid_t>(pid_), SIGKILL);
  if (::kill(static_cast<pid_t>(pid_), SIGKILL) != 0 && errno != ESRCH) {
    return Error::fromSystem("kill", errno);
  }
  return Error();
}

void Process::detach() {
  ownTree_ = false;  // what is given up is not ended
  if (pid_ > 0 && !finished_) {
    // Someone has to reap it, or it lingers as a zombie while we run.
    pid_t pid = static_cast<pid_t>(pid_);
    std::thread([pid] {
      int status;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
    finished_ = true;
  }
  release();
}

// ---- ProcessHandle ---------------------------------------------------------

ProcessHandle::ProcessHandle(ProcessHandle&& other) noexcept { *this = std::move(other); }

ProcessHandle& ProcessHandle::operator=(ProcessHandle&& other) noexcept {
  if (this != &other) {
    close();
    pidfd_ = std::exchange(other.pidfd_, -1);
    pid_ = std::exchange(other.pid_, 0);
  }
  return *this;
}

ProcessHandle::~ProcessHandle() { close(); }

void ProcessHandle::close() {
  closeFd(pidfd_);
  pid_ = 0;
}

ProcessHandle::operator bool() const { return pid_ > 0; }

ProcessHandle::WaitResult ProcessHandle::wait(std::chrono::milliseconds timeout) const {
  if (pid_ <= 0) return WaitResult::failed;
  if (pidfd_ >= 0) {
    auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      auto left =
          std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      pollfd fd{pidfd_, POLLIN, 0};
      int r = ::poll(&fd, 1, static_cast<int>(std::clamp<int64_t>(left.count(), 0, INT32_MAX)));
      if (r > 0) return WaitResult::signalled;
      if (r == 0) return WaitResult::timeout;
      if (errno != EINTR) return WaitResult::failed;
    }
  }
  // Without pidfd the id is all we have; good enough on kernels before 5.3.
  auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (::kill(static_cast<pid_t>(pid_), 0) != 0) {
      return errno == ESRCH ? WaitResult::signalled : WaitResult::failed;
    }
    if (std::chrono::steady_clock::now() >= end) return WaitResult::timeout;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// ---- inspection ------------------------------------------------------------

namespace {

Result<std::string> readLink(const std::string& path) {
  std::string buf(4096, '\0');
  for (;;) {
    ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
    if (n < 0) return fail(Error::fromSystem("readlink", errno, path));
    if (static_cast<size_t>(n) < buf.size()) {
      buf.resize(static_cast<size_t>(n));
      return buf;
    }
    buf.resize(buf.size() * 2);
  }
}

}  // namespace

Result<ProcessImage> processPath(int64_t pid) {
  if (pid < 1 || pid > INT32_MAX) return fail(Error::fromSystem("open process", ESRCH));
  ProcessImage image;
  image.handle.pid_ = pid;
  image.handle.pidfd_ = openPidfd(static_cast<pid_t>(pid));
  if (image.handle.pidfd_ < 0) {
    if (errno != ENOSYS && errno != EPERM) return fail(Error::fromSystem("pidfd_open", errno));
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM) {
      return fail(Error::fromSystem("open process", errno));
    }
  }
  auto path = readLink("/proc/" + std::to_string(pid) + "/exe");
  if (!path) return fail(path.error());
  // The id could have been handed to a new process between the open and the
  // read; only a process still alive behind the handle proves the path is its.
  if (image.handle.wait(std::chrono::milliseconds(0)) != ProcessHandle::WaitResult::timeout) {
    return fail(Error::fromSystem("open process", ESRCH));
  }
  image.path = std::move(*path);
  return image;
}

Result<std::string> selfExecutablePath() { return readLink("/proc/self/exe"); }

int64_t currentProcessId() { return ::getpid(); }

}  // namespace tarro
