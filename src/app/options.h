#pragma once
// The command-line option parser. An option is its name after one or two
// dashes; a value follows as the next argument or after "="; a switch is the
// name alone or "name=true"/"name=false". Parsing stops at the first argument
// that is not an option, and after "--"; what follows is left unread.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarro {

class OptionSet {
 public:
  // Each option writes into the variable it is bound to, which must outlive
  // the set. The variable's value before parsing is the default.
  void text(std::string name, std::string* target, std::string usage);
  void integer(std::string name, int64_t* target, std::string usage);
  void toggle(std::string name, bool* target, std::string usage);
  // Still parsed, but left out of the usage listing: an option this build
  // only refuses.
  void unlisted(std::string_view name);

  enum class Status { ok, help, malformed };
  struct Outcome {
    Status status = Status::ok;
    std::string complaint;  // one line, set when malformed
  };
  // Options seen are written as they are parsed, so a malformed command line
  // may leave earlier ones set; callers stop on anything but ok.
  Outcome parse(const std::vector<std::string>& args) const;

  // The options sorted by name, one per line, with value type and usage text.
  std::string usage(std::string_view program) const;

 private:
  enum class Kind { text, integer, toggle };
  struct Option {
    std::string name;
    Kind kind;
    void* target;
    std::string usage;
    bool listed = true;
  };
  const Option* find(std::string_view name) const;
  std::vector<Option> options_;
};

// The launcher's own command line.
struct LauncherOptions {
  std::string generateKey;
  std::string sign;
  std::string keyFile;
  std::string output;
  std::string preview;
  std::string verifyRelease;
  bool license = false;
  int64_t applySelf = 0;
  std::string target;
  std::string makeRelease;
  std::string launcherFile;
  std::string gameVersion;
  std::string fileHosts;
  std::string launcherVersion;
  int64_t generation = 0;
  std::string publish;
  std::string checkRelease;
  int64_t generationAtLeast = 0;
  int64_t sample = -1;  // every file
  std::string news;
  bool noGameCheck = false;
};

// Binds every launcher option to a field of `options`.
OptionSet launcherOptionSet(LauncherOptions& options);

}  // namespace tarro
