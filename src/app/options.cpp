/*
 * Parses a command line into variables bound beforehand and prints the matching usage listing.
 * Binding records a name, a kind and an untyped pointer; parsing looks each name up, reads the
 * value as the kind demands and writes through the pointer at once. The launcher's own set is
 * built at the end, so adding an option there makes it both parsed and listed.
 */
#include "app/options.h"

#include <algorithm>
#include <charconv>

namespace tarro {

namespace {

// Reads the whole text as a decimal 64-bit number and writes `out` only on success. "+5" gives 5,
// while "+-5" is refused here, since with the plus removed from_chars would accept the "-5" that
// remains.
bool parseInteger(std::string_view text, int64_t& out) {
  // from_chars takes a minus sign but not a plus; both are ordinary on a
  // command line.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return false;
  }
  if (text.empty()) return false;
  int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
  // from_chars stops at the first character it can't use, so "12x" reports success with `end` at
  // the "x"; comparing `end` with the end of the text refuses it. Overflow arrives through `ec`.
  if (ec != std::errc() || end != text.data() + text.size()) return false;
  out = value;
  return true;
}

}  // namespace

// The kind stored here is all that tells parse what the untyped target points to. Each binder must
// pair its kind with the pointer type it takes, or the cast in parse writes through the wrong
// type.
void OptionSet::text(std::string name, std::string* target, std::string usage) {
  options_.push_back({std::move(name), Kind::text, target, std::move(usage)});
}

void OptionSet::integer(std::string name, int64_t* target, std::string usage) {
  options_.push_back({std::move(name), Kind::integer, target, std::move(usage)});
}

void OptionSet::toggle(std::string name, bool* target, std::string usage) {
  options_.push_back({std::move(name), Kind::toggle, target, std::move(usage)});
}

// Marks only options already bound; a name not in the set is ignored without an error.
void OptionSet::unlisted(std::string_view name) {
  for (Option& o : options_) {
    if (o.name == name) o.listed = false;
  }
}

// The first match wins, so a second option bound under the same name would never be reached. The
// pointer goes stale once another option is added.
const OptionSet::Option* OptionSet::find(std::string_view name) const {
  for (const Option& o : options_) {
    if (o.name == name) return &o;
  }
  return nullptr;
}

OptionSet::Outcome OptionSet::parse(const std::vector<std::string>& args) const {
  auto malformed = [](std::string complaint) {
    return Outcome{Status::malformed, std::move(complaint)};
  };
  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    // A lone "-" is an ordinary argument (by habit, standard input).
    if (arg.size() < 2 || arg[0] != '-') break;
    std::string_view body = arg.substr(1);
    if (body[0] == '-') {
      if (body.size() == 1) break;  // "--" ends the options
      body.remove_prefix(1);
    }
    // One or two dashes have been removed by now, so this refuses "---sign", "-=x" and "--=x".
    if (body.empty() || body[0] == '-' || body[0] == '=') {
      return malformed("bad option syntax: " + std::string(arg));
    }
    std::string_view name = body;
    std::string_view value;
    bool hasValue = false;
    // Only the first "=" splits: "-output=a=b" sets "a=b". With "-output=" the value counts as
    // given and is empty, so the next argument is not consumed.
    if (size_t eq = body.find('='); eq != std::string_view::npos) {
      name = body.substr(0, eq);
      value = body.substr(eq + 1);
      hasValue = true;
    }
    const Option* option = find(name);
    if (!option) {
      // Reached only when no bound option has the name, so a set may define its own "h" or "help".
      if (name == "h" || name == "help") return Outcome{Status::help, {}};
      return malformed("unknown option: -" + std::string(name));
    }
    // A switch never takes the next argument as its value: "-license false" turns it on, and
    // parsing then stops at "false".
    if (option->kind == Kind::toggle) {
      bool on = true;
      if (hasValue) {
        if (value == "true") {
          on = true;
        } else if (value == "false") {
          on = false;
        } else {
          return malformed("invalid value \"" + std::string(value) + "\" for switch -" +
                           option->name + ": want true or false");
        }
      }
      *static_cast<bool*>(option->target) = on;
      continue;
    }
    if (!hasValue) {
      if (i + 1 >= args.size()) return malformed("option needs a value: -" + option->name);
      // The next argument is taken whatever it looks like, so "-generation -5" gives -5 and
      // "-output -sign" names a file "-sign". Advancing `i` keeps the loop from reading it as an
      // option.
      value = args[++i];
    }
    if (option->kind == Kind::integer) {
      int64_t number = 0;
      if (!parseInteger(value, number)) {
        return malformed("invalid value \"" + std::string(value) + "\" for option -" +
                         option->name + ": not a 64-bit integer");
      }
      *static_cast<int64_t*>(option->target) = number;
    } else {
      *static_cast<std::string*>(option->target) = std::string(value);
    }
  }
  return {};
}

std::string OptionSet::usage(std::string_view program) const {
  std::vector<const Option*> sorted;
  for (const Option& o : options_) {
    if (o.listed) sorted.push_back(&o);
  }
  std::sort(sorted.begin(), sorted.end(),
            [](const Option* a, const Option* b) { return a->name < b->name; });
  auto head = [](const Option& o) {
    std::string h = "  -" + o.name;
    if (o.kind == Kind::text) h += " text";
    if (o.kind == Kind::integer) h += " integer";
    return h;
  };
  size_t width = 0;
  // The widest head sets the column where usage texts begin, two spaces after it. In the
  // launcher's set "-generation-at-least integer" takes 30 characters with its indent; "-sign
  // text" takes 12 and gets 20 spaces.
  for (const Option* o : sorted) width = std::max(width, head(*o).size());
  std::string out = "Usage: " + std::string(program) + " [options]\n";
  for (const Option* o : sorted) {
    std::string h = head(*o);
    out += h;
    out.append(width - h.size() + 2, ' ');
    out += o->usage;
    out += '\n';
  }
  return out;
}

OptionSet launcherOptionSet(LauncherOptions& o) {
  OptionSet set;
  set.text("generate-key", &o.generateKey, "Create a private local release signing key");
  set.text("sign", &o.sign, "Sign a release JSON");
  set.text("key-file", &o.keyFile, "Private key file (workstation only)");
  set.text("output", &o.output, "Signed release output");
  // Must be bound before the unlisted call below, which has no effect on options added after it.
  set.text("preview", &o.preview, "Render native launcher preview PNG without network");
  set.text("verify-release", &o.verifyRelease,
           "Verify a signed release without network or installation");
  set.toggle("license", &o.license, "Print the licence of the included runtime libraries");
  set.integer("apply-self", &o.applySelf, "Internal self-update parent PID");
  set.text("target", &o.target, "Internal self-update target");
  set.text("make-release", &o.makeRelease,
           "Build a release tree and document from a game build folder");
  set.text("launcher-file", &o.launcherFile, "Launcher executable of the release (make-release)");
  set.text("game-version", &o.gameVersion, "Game version shown to players (make-release)");
  set.text("launcher-version", &o.launcherVersion, "Launcher version text (make-release)");
  set.integer("generation", &o.generation, "Release generation, growing (make-release)");
  set.text("publish", &o.publish, "Release tree folder to fill (make-release)");
  set.text("file-hosts", &o.fileHosts,
           "Further https base URLs holding the files, separated by commas (make-release)");
  set.text("check-release", &o.checkRelease,
           "Check an uploaded release (its manifest URL) as launchers will fetch it");
  set.integer("generation-at-least", &o.generationAtLeast,
              "Generation players already have: a lower one is a rollback (check-release)");
  set.integer("sample", &o.sample, "Read only this many files in full (check-release)");
  set.text("news", &o.news, "Release news file: item lists per language code (make-release)");
  set.toggle("no-game-check", &o.noGameCheck,
             "Publish without running the game's headless check (make-release)");
#ifndef _WIN32
  // The preview draws with GDI; this build only says so.
  set.unlisted("preview");
#endif
  return set;
}

}  // namespace tarro
