#pragma once
// Child processes and process inspection: the one place that knows how a
// program is started (arguments, folder, environment, window), how its output
// is collected, and how another process is opened, identified and waited on.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace tarro {

struct ProcessOptions {
  std::string program;            // full path of the executable; never searched for
  std::vector<std::string> args;  // without the program name; passed through unchanged
  std::string workingDirectory;   // empty: the caller's own
  // "NAME=value" entries added to the caller's own environment. Each one wins
  // over an inherited variable of the same name (on Windows the name matches
  // without regard to case, as Windows looks variables up).
  std::vector<std::string> extraEnvironment;
  // No window at all: hidden show state and, on Windows, CREATE_NO_WINDOW.
  bool hidden = false;
  // Standard output and standard error go to one pipe, so output() holds
  // both in the order the child wrote them; standard input is then the
  // null device.
  bool captureOutput = false;
  // The child and every process it starts are one unit: kill(), a wait that
  // its context ends, and the end of the Process object end them all (a job
  // object on Windows, which also goes with our own process; a process group
  // on POSIX). For programs we only ask a question of, never for the game
  // the player plays. Whether the unit could be had: Process::ownsTree.
  bool ownTree = false;
};

#ifdef _WIN32
namespace detail {
struct JobJoin;
}
#endif

// A started child process. Not thread-safe: one owner waits, kills or
// detaches it. Destroying a child that was neither waited for nor detached
// kills it, so an early error return never leaves a stray process behind.
class Process {
 public:
  Process() = default;
  Process(Process&& other) noexcept;
  Process& operator=(Process&& other) noexcept;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process();

  [[nodiscard]] static Result<Process> start(const ProcessOptions& options);
#ifdef _WIN32
  // The same with the way the child joins its job replaced (tests).
  [[nodiscard]] static Result<Process> start(const ProcessOptions& options,
                                             const detail::JobJoin& join);
#endif

  int64_t pid() const { return pid_; }

  // Whether kill(), a wait that its context ends and the end of this object
  // end everything the child started, and on Windows whether our own end
  // ends the child too. False without ownTree, after detach(), and on
  // Windows when the job this process runs in lets the child neither join
  // a job of ours (jobs nest only from Windows 8 on) nor break away from it.
  bool ownsTree() const;

  // Waits for the child to end and returns its exit status (a POSIX child
  // ended by a signal reports 128 + the signal number). When the context
  // ends first the child is killed and reaped, and the context's error is
  // returned. Captured output is collected while waiting; a child that
  // writes more than a pipe holds blocks until wait runs.
  [[nodiscard]] Result<int> wait(const Context& ctx);

  // Ends the child (with ownTree, everything it started too) at once;
  // wait() afterwards reaps it. A child that has already ended is not an
  // error.
  Error kill();

  // Gives up the child without waiting: it runs on, outliving us, and this
  // object no longer refers to it. On Windows what the child starts from
  // then on is outside the job we held it in.
  void detach();

  // Standard output and error in arrival order (captureOutput only).
  const std::string& output() const { return output_; }

 private:
  void release();

  int64_t pid_ = 0;
  std::string output_;
  bool finished_ = false;
  bool ownTree_ = false;
#ifdef _WIN32
  void* process_ = nullptr;  // HANDLE
  void* outRead_ = nullptr;  // HANDLE, read end of the capture pipe
  void* job_ = nullptr;      // HANDLE of the job holding the tree (ownTree only)
#else
  int pidfd_ = -1;
  int outRead_ = -1;
#endif
};

#ifdef _WIN32
namespace detail {

// How a child started with ownTree joins the job that holds its tree. Tests
// act out a system whose jobs do not nest (before Windows 8) on one whose
// jobs do (Wine's among them). Empty members do what the system does.
struct JobJoin {
  // AssignProcessToJobObject(job, process): false with the error set.
  std::function<bool(void* job, void* process)> assign;
  // Whether the job this process runs in lets a child break away from it.
  std::function<bool()> mayBreakAway;
};

}  // namespace detail
#endif

struct ProcessImage;

// An open handle on some process (not necessarily our child), kept so the
// process id cannot silently come to mean another process while it is held.
class ProcessHandle {
 public:
  enum class WaitResult { signalled, timeout, failed };

  ProcessHandle() = default;
  ProcessHandle(ProcessHandle&& other) noexcept;
  ProcessHandle& operator=(ProcessHandle&& other) noexcept;
  ProcessHandle(const ProcessHandle&) = delete;
  ProcessHandle& operator=(const ProcessHandle&) = delete;
  ~ProcessHandle();

  // signalled: the process has ended; timeout: still running after the
  // time-out (zero only looks); failed: the wait itself failed.
  WaitResult wait(std::chrono::milliseconds timeout) const;
  void close();
  explicit operator bool() const;

 private:
  friend Result<ProcessImage> processPath(int64_t pid);
#ifdef _WIN32
  void* handle_ = nullptr;  // HANDLE
#else
  int pidfd_ = -1;   // -1 when the kernel has no pidfd_open
  int64_t pid_ = 0;  // used by the fallback
#endif
};

struct ProcessImage {
  ProcessHandle handle;
  std::string path;  // full path of the image file, as the system names it
};

// Opens the process `pid` for waiting and reads its image path. Fails with
// the system error when the process cannot be opened or has already ended
// (even while some handle still keeps its remains around).
[[nodiscard]] Result<ProcessImage> processPath(int64_t pid);

// Full path of the running executable.
[[nodiscard]] Result<std::string> selfExecutablePath();

// The id of the calling process.
int64_t currentProcessId();

}  // namespace tarro
