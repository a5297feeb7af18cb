// One update check and install, as the update worker runs it, in a process
// of its own so a test can kill it at any moment.
//   gui_update_runner <install root> <manifest URL>[,<manifest URL>...] <trust key hex>
// With several URLs the build names copies of the manifest on several
// hosts. What the updater logs goes to standard error, one line each.
// A GUI program on Windows, as the launcher is: a console program gets a
// console host at its start, and under Wine a host whose process is killed
// before it attaches lives on, holding the test's output open.
// Exit status 0 after a completed install, 1 with the error on standard
// error otherwise, 2 for a wrong command line. The updater probes staged
// builds with the real game probe.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "base/build_settings.h"
#include "base/context.h"
#include "update/run/probe.h"
#include "update/updater.h"

#ifdef _WIN32
#include <windows.h>
//
#include <shellapi.h>

#include "base/wide.h"
#else
#include <sys/stat.h>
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
  if (args.size() != 4) {
    std::fputs("usage: gui_update_runner <install root> <manifest URL>[,...] <trust key hex>\n",
               stderr);
    return 2;
  }
  std::vector<std::string> urls;
  for (size_t start = 0; start <= args[2].size();) {
    const size_t comma = std::min(args[2].find(',', start), args[2].size());
    urls.push_back(args[2].substr(start, comma - start));
    start = comma + 1;
  }
  tarro::BuildSettings settings{urls[0], args[3], "1.0.10", "true"};
  settings.moreReleaseURLs.assign(urls.begin() + 1, urls.end());
  auto updater = tarro::newUpdater(args[1], settings);
  if (!updater) {
    std::fprintf(stderr, "%s\n", updater.error().message().c_str());
    return 1;
  }
#ifndef _WIN32
  // Downloads are written without the execute bit; the stand-in game needs
  // it before the probe can start it (Windows has no such bit).
  updater->Probe = [](const std::string& entry) {
    chmod(entry.c_str(), 0700);
    return tarro::probeGame(entry);
  };
#endif
  updater->Log = [](const tarro::Error& e) {
    std::fprintf(stderr, "log: %s\n", e.message().c_str());
  };
  tarro::Context ctx;
  auto manifest = updater->fetchManifest(ctx);
  if (!manifest) {
    std::fprintf(stderr, "%s\n", manifest.error().message().c_str());
    return 1;
  }
  auto entry = updater->install(ctx, manifest->bytes, manifest->release);
  if (!entry) {
    std::fprintf(stderr, "%s\n", entry.error().message().c_str());
    return 1;
  }
  return 0;
}
