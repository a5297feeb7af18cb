// Starts a program with extra environment entries and passes on its exit
// status and its output (standard error and output together, on standard
// error). Wine sets LOCALAPPDATA itself for a program started from Linux;
// one started from here keeps the value a test gives it.
//   with_env [--print-pid] NAME=value... -- <program> <arguments...>
// --print-pid prints the program's process id on a line of standard output
// as soon as it runs, so a test can address that process and its window
// (and nothing else of the session).
#include <cstdio>
#include <string>
#include <vector>

#include "base/context.h"
#include "platform/process.h"

#ifdef _WIN32
#include "base/wide.h"
#endif

namespace {

int run(const std::vector<std::string>& args) {
  tarro::ProcessOptions options;
  size_t i = 0;
  bool printPid = false;
  for (; i < args.size() && args[i] != "--"; ++i) {
    if (args[i] == "--print-pid") {
      printPid = true;
    } else {
      options.extraEnvironment.push_back(args[i]);
    }
  }
  if (i + 1 >= args.size()) {
    std::fprintf(stderr, "usage: with_env NAME=value... -- <program> <arguments...>\n");
    return 2;
  }
  options.program = args[i + 1];
  options.args.assign(args.begin() + static_cast<long>(i) + 2, args.end());
  options.captureOutput = true;
  auto child = tarro::Process::start(options);
  if (!child) {
    std::fprintf(stderr, "%s\n", child.error().message().c_str());
    return 2;
  }
  if (printPid) {
    std::printf("%lld\n", static_cast<long long>(child->pid()));
    std::fflush(stdout);
  }
  auto status = child->wait(tarro::Context());
  const std::string& out = child->output();
  std::fwrite(out.data(), 1, out.size(), stderr);
  if (!status) {
    std::fprintf(stderr, "%s\n", status.error().message().c_str());
    return 2;
  }
  return *status;
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args = tarro::narrowArguments(argc, argv);
  return run(args);
}
#else
int main(int argc, char** argv) { return run(std::vector<std::string>(argv + 1, argv + argc)); }
#endif
