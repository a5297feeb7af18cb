// A child for the process tests. The first argument picks what it does:
//   echo ARGS...   prints {"args", "cwd", "env"} as JSON on standard output:
//                  the arguments as received, the working folder, and every
//                  environment entry named KV_DISABLE_UPDATES or
//                  TM_INHERITED in any letter case
//   interleave     writes "out1" "err1" "out2" "err2" lines alternately to
//                  standard output and standard error
//   sleep MS       sleeps, then exits with status 0
//   until STOP     exits with status 0 once the file STOP exists (4 after
//                  waiting a minute)
//   exit CODE      exits with that status
//   tree FILE MS   starts "sleep MS" as a child of its own, writes that
//                  child's process id to FILE, then sleeps MS itself
//   tree FILE --until STOP
//                  the same with "until STOP" in place of the sleeps
//   later GO FILE MS
//                  the same once the file GO exists (waiting up to a minute)
//   handle VALUE   (Windows) exits 1 when VALUE is a valid handle here, else 0
//   fds            (POSIX) prints each open descriptor and what it refers to, one a line
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "update/release/json.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "base/wide.h"
#else
extern char** environ;
#endif

namespace {

struct Echo {
  std::vector<std::string> args;
  std::string cwd;
  std::vector<std::string> env;
  template <class V>
  void fields(V& v) {
    v("args", args);
    v("cwd", cwd);
    v("env", env);
  }
};

bool sameUpper(std::string_view name, std::string_view want) {
  if (name.size() != want.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(name[i])) != want[i]) return false;
  }
  return true;
}

bool isWatchedName(std::string_view entry) {
  std::string_view name = entry.substr(0, entry.find('='));
  return sameUpper(name, "KV_DISABLE_UPDATES") || sameUpper(name, "TM_INHERITED");
}

std::vector<std::string> environmentEntries() {
  std::vector<std::string> out;
#ifdef _WIN32
  wchar_t* env = GetEnvironmentStringsW();
  for (const wchar_t* p = env; p && *p; p += wcslen(p) + 1) out.push_back(tarro::narrow(p));
  FreeEnvironmentStringsW(env);
#else
  for (char** p = environ; p && *p; ++p) out.emplace_back(*p);
#endif
  return out;
}

void put(FILE* f, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), f);
  std::fflush(f);
}

std::filesystem::path fromUTF8(const std::string& s) {
  return std::filesystem::path(std::u8string(s.begin(), s.end()));
}

// Waits for the file to appear, up to a minute: 0 once it does, else 4.
int until(const std::string& stop) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!std::filesystem::exists(fromUTF8(stop))) {
    if (std::chrono::steady_clock::now() > limit) return 4;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return 0;
}

// `wait` is the child's and then our own: {"sleep", MS} or {"until", STOP}.
int tree(const std::string& pidFile, const std::vector<std::string>& wait) {
  auto self = tarro::selfExecutablePath();
  if (!self) return 3;
  tarro::ProcessOptions options;
  options.program = *self;
  options.args = wait;
  auto child = tarro::Process::start(options);
  if (!child) return 3;
  const std::filesystem::path file = fromUTF8(pidFile);
  auto partial = file;
  partial += ".tmp";
  {
    std::ofstream out(partial, std::ios::binary);
    out << child->pid() << "\n";
  }
  // Whole or not at all: the test reads it while this runs.
  std::filesystem::rename(partial, file);
  child->detach();
  if (wait[0] == "until") return until(wait[1]);
  std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(wait[1])));
  return 0;
}

int run(const std::vector<std::string>& args) {
  if (args.empty()) return 2;
  const std::string& mode = args[0];
  if (mode == "echo") {
    Echo e;
    e.args.assign(args.begin() + 1, args.end());
    auto cwd = std::filesystem::current_path().u8string();
    e.cwd.assign(cwd.begin(), cwd.end());
    for (auto& entry : environmentEntries()) {
      if (isWatchedName(entry)) e.env.push_back(entry);
    }
    put(stdout, tarro::json::encodeCompact(e) + "\n");
    return 0;
  }
  if (mode == "interleave") {
    put(stdout, "out1\n");
    put(stderr, "err1\n");
    put(stdout, "out2\n");
    put(stderr, "err2\n");
    return 0;
  }
  if (mode == "sleep" && args.size() == 2) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(args[1])));
    return 0;
  }
  if (mode == "exit" && args.size() == 2) return std::stoi(args[1]);
  if (mode == "until" && args.size() == 2) return until(args[1]);
  if (mode == "tree" && args.size() == 3) return tree(args[1], {"sleep", args[2]});
  if (mode == "tree" && args.size() == 4 && args[2] == "--until") {
    return tree(args[1], {"until", args[3]});
  }
  if (mode == "later" && args.size() == 4) {
    if (int missed = until(args[1])) return missed;
    return tree(args[2], {"sleep", args[3]});
  }
#ifdef _WIN32
  if (mode == "handle" && args.size() == 2) {
    auto h = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(std::stoull(args[1])));
    DWORD flags = 0;
    return GetHandleInformation(h, &flags) ? 1 : 0;
  }
#else
  if (mode == "fds") {
    std::string list;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
      list += entry.path().filename().string() + " " +
              std::filesystem::read_symlink(entry.path(), ec).string() + "\n";
    }
    put(stdout, list);
    return 0;
  }
#endif
  return 2;
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  std::vector<std::string> args = tarro::narrowArguments(argc, argv);
  return run(args);
}
#else
int main(int argc, char** argv) { return run(std::vector<std::string>(argv + 1, argv + argc)); }
#endif
