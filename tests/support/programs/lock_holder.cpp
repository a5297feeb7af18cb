// Takes the instance lock for an install root, announces it by creating a
// file, then holds it until killed.
//   lock_holder <install root> <ready file>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/instance_lock.h"
#include "update/store.h"

#ifdef _WIN32
#include <windows.h>
//
#include <shellapi.h>

#include "platform/wide.h"
#endif

namespace {

std::vector<std::string> arguments(int argc, char** argv) {
#ifdef _WIN32
  (void)argc, (void)argv;
  int n = 0;
  wchar_t** w = CommandLineToArgvW(GetCommandLineW(), &n);
  std::vector<std::string> args;
  for (int i = 0; i < n; ++i) args.push_back(tarro::narrow(w[i]));
  LocalFree(w);
  return args;
#else
  return std::vector<std::string>(argv, argv + argc);
#endif
}

}  // namespace

int main(int argc, char** argv) {
  auto args = arguments(argc, argv);
  if (args.size() != 3) {
    std::fprintf(stderr, "usage: lock_holder <install root> <ready file>\n");
    return 2;
  }
  auto lock = tarro::instanceLock(args[1]);
  if (!lock) {
    std::fprintf(stderr, "%s\n", lock.error().message().c_str());
    return 1;
  }
  if (tarro::Error e = tarro::atomicBytes(args[2], "locked")) {
    std::fprintf(stderr, "%s\n", e.message().c_str());
    return 1;
  }
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}
