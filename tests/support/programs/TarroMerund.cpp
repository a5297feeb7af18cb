// The substitute game: see support/substitute_game.h for what steers it.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "../substitute_game.h"
#include "platform/process.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "base/wide.h"
#else
// POSIX leaves this declaration to the program.
extern char** environ;
#endif

namespace {

using tarro::test::GameBehaviour;
using tarro::test::GameRun;

// Going through u8string makes the path read as UTF-8 on Windows too, where a plain std::string
// would be taken in the active code page.
std::filesystem::path fromUTF8(const std::string& s) {
  return std::filesystem::path(std::u8string(s.begin(), s.end()));
}

std::string toUTF8(const std::filesystem::path& p) {
  auto s = p.u8string();
  return std::string(s.begin(), s.end());
}

std::vector<std::string> environmentEntries() {
  std::vector<std::string> out;
#ifdef _WIN32
  wchar_t* env = GetEnvironmentStringsW();
  // The block is a run of NUL-terminated strings closed by an empty one: after "A=1" the pointer
  // moves 4 characters to the next entry.
  for (const wchar_t* p = env; p && *p; p += wcslen(p) + 1) out.push_back(tarro::narrow(p));
  FreeEnvironmentStringsW(env);
#else
  for (char** p = environ; p && *p; ++p) out.emplace_back(*p);
#endif
  return out;
}

// Gives the first entry whose name matches, case included; unset and empty both give "". The "="
// in the prefix keeps "AB" from matching "ABC=1".
std::string variable(const std::string& name) {
  std::string prefix = name + "=";
  for (const auto& e : environmentEntries()) {
    if (e.rfind(prefix, 0) == 0) return e.substr(prefix.size());
  }
  return "";
}

// Ignores case, so "kv_disable_updates=1" matches. The length check comes first because the loop
// indexes both names together.
bool namesDisableUpdates(std::string_view entry) {
  std::string_view name = entry.substr(0, entry.find('='));
  std::string_view want = "KV_DISABLE_UPDATES";
  if (name.size() != want.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(name[i])) != want[i]) return false;
  }
  return true;
}

// A missing file reads like an empty one, and run then keeps the default behaviour.
std::string readAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return "";
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Flushed at once, so a reader on a pipe has the text before the sleep that follows a probe's
// output.
void put(FILE* f, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), f);
  std::fflush(f);
}

// Settles the behaviour, records the run, then acts on it. Set-up failures have their own exit
// codes: 70 and 71 end before anything is recorded, 72 after.
int run(const std::vector<std::string>& args) {
  auto self = tarro::selfExecutablePath();
  if (!self) {
    put(stderr, "ERROR: " + self.error().message() + "\n");
    return 70;
  }
  std::filesystem::path folder = fromUTF8(*self).parent_path();

  GameBehaviour b;
  std::string behaviourFile = variable(tarro::test::gameBehaviourVariable);
  auto source =
      behaviourFile.empty() ? folder / tarro::test::gameBehaviourFile : fromUTF8(behaviourFile);
  if (std::string text = readAll(source); !text.empty()) {
    if (tarro::Error e = tarro::json::decodeInto(text, b)) {
      put(stderr, "ERROR: behaviour file: " + e.message() + "\n");
      return 71;
    }
  }

  GameRun r;
  bool probe = std::find(args.begin(), args.end(), "--verify-encrypted-runtime") != args.end();
  r.mode = probe ? "probe" : "play";
  r.args = args;
  r.cwd = toUTF8(std::filesystem::current_path());
  for (const auto& e : environmentEntries()) {
    // Each match is kept whole, so two spellings of the name both show in the record.
    if (namesDisableUpdates(e)) r.disableUpdates.push_back(e);
  }
  r.pid = tarro::currentProcessId();
  r.image = *self;
  auto record = b.record.empty() ? folder / tarro::test::gameRunsFile : fromUTF8(b.record);
  {
    // The scope closes the stream before any sleep, so a run killed while sleeping has already
    // left its line; append mode keeps earlier runs.
    std::ofstream out(record, std::ios::binary | std::ios::app);
    out << tarro::json::encodeCompact(r) << "\n";
  }

  if (probe) {
    put(stdout, b.probeStdout);
    put(stderr, b.probeStderr);
    std::this_thread::sleep_for(std::chrono::milliseconds(b.probeSleepMs));
    return b.probeExit;
  }
#ifdef _WIN32
  HANDLE held = INVALID_HANDLE_VALUE;
  if (!b.holdOpen.empty()) {
    // Share mode 0 makes other opens of the file fail until the handle is closed after the sleep.
    held = CreateFileW((folder / fromUTF8(b.holdOpen)).c_str(), GENERIC_READ, 0, nullptr,
                       OPEN_EXISTING, 0, nullptr);
    if (held == INVALID_HANDLE_VALUE) {
      put(stderr, "ERROR: cannot hold " + b.holdOpen + "\n");
      return 72;
    }
  }
#else
  std::ifstream held;
  if (!b.holdOpen.empty()) held.open(folder / fromUTF8(b.holdOpen), std::ios::binary);
#endif
  std::this_thread::sleep_for(std::chrono::milliseconds(b.playSleepMs));
#ifdef _WIN32
  if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
#endif
  return b.playExit;
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
  // Binary mode keeps "\n" from becoming "\r\n", so the probe's text arrives byte for byte.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  std::vector<std::string> args = tarro::narrowArguments(argc, argv);
  return run(args);
}
#else
int main(int argc, char** argv) { return run(std::vector<std::string>(argv + 1, argv + argc)); }
#endif
