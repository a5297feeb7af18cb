#pragma once
// The install store's building blocks: where the launcher keeps its files
// (install_layout.h names them), the state record, how every file other
// code reads is written (atomically), and the tests that tie files on disk
// to a release.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "platform/fs.h"
#include "update/release/json.h"
#include "update/release/release.h"
#include "update/transfer/atomic_file.h"
#include "update/transfer/install_layout.h"

namespace tarro {

// state.json: the build to start, the one to fall back to, the newest
// generation taken, a build that failed to launch, and the highest release
// key sequence taken (0 while only the root has signed).
struct InstallState {
  std::string Active;
  std::string Previous;
  // The stable channel's newest generation: the member launchers that know
  // no channels read and write.
  int64_t Generation = 0;
  std::string Failed;
  int64_t Sequence = 0;
  // The generation of a required update whose install failed: until it, or
  // a later one, is installed, the installed build is not to be played.
  int64_t RequiredPending = 0;
  // The newest generation of every other channel, by its name: each
  // channel counts its own, so a move back to stable may take a lower one.
  std::map<std::string, int64_t> Generations;
  template <class V>
  void fields(V& v) {
    v("active", Active);
    v("previous", Previous, json::omitEmpty);
    v("generation", Generation);
    v("failed", Failed, json::omitEmpty);
    v("sequence", Sequence, json::omitEmpty);
    v("requiredPending", RequiredPending, json::omitEmpty);
    v("generations", Generations, json::omitEmpty);
  }
  // The newest generation taken on a channel.
  int64_t generationOf(std::string_view channel) const;
  void setGeneration(std::string_view channel, int64_t generation);
};

// The state as recorded; a missing or malformed record keeps whatever
// could be decoded, and names no build that is not a digest.
InstallState readState(const InstallLayout& layout);
Error writeState(const InstallLayout& layout, const InstallState& s);

// %LOCALAPPDATA%\TarroMerund\Launcher; "LOCALAPPDATA is unavailable" when the
// variable is unset or empty.
Result<std::string> installRoot();

// SHA-256 of the whole file as 64 lower-case hex digits.
Result<std::string> hashFile(const std::string& path);

// True only when the path itself (a link is not followed) is a regular file
// of the asset's size and digest. Never reports why not.
bool validFile(const std::string& path, const Asset& asset);

// The version identity of a release: SHA-256 (hex) of its game record's
// compact JSON. Generation, launcher and news do not count.
std::string gameID(const Release& release);

namespace detail {

// A hash loop watched from outside: it gives up between blocks once `stop`
// is set or `ctx` is done, and adds the size of every block it has hashed to
// `hashed`. Any of them may be absent.
struct HashWatch {
  const std::atomic<bool>* stop = nullptr;
  std::atomic<int64_t>* hashed = nullptr;
  const Context* ctx = nullptr;
};

enum class FileVerdict { exact, differs, stopped };

// validFile, told apart from a check that was stopped before it could decide.
// `seen`, when given, receives the file as it was found before its bytes were
// read. `known`, when given, is the file as it was right after its bytes were
// hashed on their way in: a file that is still exactly that one (same id,
// size and modification time) is exact without being read again.
FileVerdict checkFile(const std::string& path, const Asset& asset, const HashWatch& watch,
                      FileInfo* seen = nullptr, const FileInfo* known = nullptr);

}  // namespace detail

}  // namespace tarro
