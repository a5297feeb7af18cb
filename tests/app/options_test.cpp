/*
 * Runs argument lists through the launcher's option set and checks the status, the complaint and
 * the values left in LauncherOptions. The parse helper builds a fresh option set for each row, so
 * no value carries over from one row to the next. One table holds argument lists that must be
 * accepted, the other those that end in a complaint or a help request, and the last test pins the
 * usage text. Together they fix the grammar: one or two dashes, a value after an equals sign or as
 * the next argument, and a defined place where option reading stops.
 */
#include "app/options.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace tarro {
namespace {

using Status = OptionSet::Status;

// Outcome of one parse together with the options it filled, so a row can check both.
struct Parsed {
  Status status;
  std::string complaint;
  LauncherOptions o;
};

// The option set writes into the LauncherOptions it was built over, so p.o has to exist before the
// set and outlive it. The set is a local that is done with by the time p is returned.
Parsed parse(const std::vector<std::string>& args) {
  Parsed p;
  OptionSet set = launcherOptionSet(p.o);
  auto outcome = set.parse(args);
  p.status = outcome.status;
  p.complaint = outcome.complaint;
  return p;
}

TEST(Options, AcceptedForms) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    // Looks only at the fields the row is about.
    std::function<void(const LauncherOptions&)> check;
  };
  const Case cases[] = {
      {"nothing",
       {},
       [](const LauncherOptions& o) {
         // These are the defaults a launcher started without arguments runs with: switches off,
         // integers 0, texts empty.
         EXPECT_FALSE(o.license);
         EXPECT_EQ(o.applySelf, 0);
         EXPECT_EQ(o.sign, "");
       }},
      {"one dash, value next",
       {"-sign", "r.json"},
       [](const LauncherOptions& o) { EXPECT_EQ(o.sign, "r.json"); }},
      {"two dashes, value next",
       {"--sign", "r.json"},
       [](const LauncherOptions& o) { EXPECT_EQ(o.sign, "r.json"); }},
      {"value after equals",
       {"--key-file=k k.json", "-output=o=o"},
       [](const LauncherOptions& o) {
         // Each list element is one whole argument, so the space belongs to the value and needs no
         // quoting.
         EXPECT_EQ(o.keyFile, "k k.json");
         // The split is at the first equals sign; later ones stay in the value, so "-output=o=o"
         // gives "o=o".
         EXPECT_EQ(o.output, "o=o");
       }},
      {"empty value after equals",
       {"--sign=", "--verify-release", "v"},
       [](const LauncherOptions& o) {
         // An equals sign with nothing after it is a complete, empty value. If it counted as
         // missing, "--verify-release" would be swallowed as the value of --sign.
         EXPECT_EQ(o.sign, "");
         EXPECT_EQ(o.verifyRelease, "v");
       }},
      {"next argument taken even when it looks like an option",
       {"--target", "--license"},
       [](const LauncherOptions& o) {
         // An option that needs a value takes the next argument without looking at it, so the
         // switch named there is not turned on.
         EXPECT_EQ(o.target, "--license");
         EXPECT_FALSE(o.license);
       }},
      {"switch alone", {"--license"}, [](const LauncherOptions& o) { EXPECT_TRUE(o.license); }},
      {"switch =true", {"-license=true"}, [](const LauncherOptions& o) { EXPECT_TRUE(o.license); }},
      {"switch =false after on",
       {"-license", "--license=false"},
       [](const LauncherOptions& o) { EXPECT_FALSE(o.license); }},
      {"switch never takes the next argument",
       {"--license", "false", "--sign", "x"},
       [](const LauncherOptions& o) {
         // A switch takes a value only after an equals sign. The "false" here is therefore the
         // first non-option, which ends the options, and --sign after it is not read.
         EXPECT_TRUE(o.license);
         EXPECT_EQ(o.sign, "");
       }},
      {"later repeat wins",
       {"--output", "a", "--output", "b"},
       [](const LauncherOptions& o) { EXPECT_EQ(o.output, "b"); }},
      {"integer",
       {"--apply-self", "4242", "--target", "C:\\Tarro Merund\\L.exe"},
       [](const LauncherOptions& o) {
         EXPECT_EQ(o.applySelf, 4242);
         EXPECT_EQ(o.target, "C:\\Tarro Merund\\L.exe");
       }},
      {"negative and signed integers",
       {"--apply-self=-7"},
       [](const LauncherOptions& o) { EXPECT_EQ(o.applySelf, -7); }},
      {"plus sign",
       {"--apply-self", "+12"},
       [](const LauncherOptions& o) { EXPECT_EQ(o.applySelf, 12); }},
      {"largest integer",
       {"--apply-self", "9223372036854775807"},
       [](const LauncherOptions& o) { EXPECT_EQ(o.applySelf, INT64_MAX); }},
      {"stops at first non-option",
       {"--sign", "a", "stray", "--license", "--nonsense"},
       [](const LauncherOptions& o) {
         // The stop is no error: the status is still ok, although "--nonsense" would be refused as
         // unknown if it were read.
         EXPECT_EQ(o.sign, "a");
         EXPECT_FALSE(o.license);
       }},
      {"lone dash is a non-option",
       {"-", "--license"},
       [](const LauncherOptions& o) { EXPECT_FALSE(o.license); }},
      {"stops after --",
       {"--license", "--", "--sign", "x", "--bogus"},
       [](const LauncherOptions& o) {
         // Options before the double dash keep their effect, and "--bogus" after it draws no
         // complaint.
         EXPECT_TRUE(o.license);
         EXPECT_EQ(o.sign, "");
       }},
      {"UTF-8 values untouched",
       {"--preview", "Žofia čítač/náhľad.png"},
       [](const LauncherOptions& o) { EXPECT_EQ(o.preview, "Žofia čítač/náhľad.png"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Parsed p = parse(c.args);
    // The values are worth checking only after a successful parse, so a failed row ends the test
    // here and shows its complaint.
    ASSERT_EQ(p.status, Status::ok) << p.complaint;
    c.check(p.o);
  }
}

// Complaints name the option with a single dash however it was typed: "--bogus" is reported as
// "-bogus". Only the syntax complaints repeat the argument as given.
TEST(Options, MalformedAndHelp) {
  struct Case {
    std::vector<std::string> args;
    Status status;
    std::string complaint;
  };
  // Arguments are judged from left to right and the first help request or error decides. So
  // "--help" before "--bogus" gives help, and the reverse order gives the complaint. Integers must
  // use up the whole text, with at most one sign, and fit 64 bits: 9223372036854775808 is one more
  // than INT64_MAX.
  const Case cases[] = {
      {{"--bogus"}, Status::malformed, "unknown option: -bogus"},
      {{"--license", "-x=1"}, Status::malformed, "unknown option: -x"},
      {{"--Sign", "a"}, Status::malformed, "unknown option: -Sign"},
      {{"--sign"}, Status::malformed, "option needs a value: -sign"},
      {{"--verify-release", "f", "--output"}, Status::malformed, "option needs a value: -output"},
      {{"--apply-self", "abc"},
       Status::malformed,
       "invalid value \"abc\" for option -apply-self: not a 64-bit integer"},
      {{"--apply-self="},
       Status::malformed,
       "invalid value \"\" for option -apply-self: not a 64-bit integer"},
      {{"--apply-self", "12x"},
       Status::malformed,
       "invalid value \"12x\" for option -apply-self: not a 64-bit integer"},
      {{"--apply-self", "1.5"},
       Status::malformed,
       "invalid value \"1.5\" for option -apply-self: not a 64-bit integer"},
      {{"--apply-self", "+-1"},
       Status::malformed,
       "invalid value \"+-1\" for option -apply-self: not a 64-bit integer"},
      {{"--apply-self", "9223372036854775808"},
       Status::malformed,
       "invalid value \"9223372036854775808\" for option -apply-self: not a 64-bit integer"},
      {{"--license=yes"},
       Status::malformed,
       "invalid value \"yes\" for switch -license: want true or false"},
      {{"---license"}, Status::malformed, "bad option syntax: ---license"},
      {{"-=x"}, Status::malformed, "bad option syntax: -=x"},
      {{"--=x"}, Status::malformed, "bad option syntax: --=x"},
      {{"-h"}, Status::help, ""},
      {{"-help"}, Status::help, ""},
      {{"--help"}, Status::help, ""},
      {{"--license", "--help", "--bogus"}, Status::help, ""},
      {{"--bogus", "--help"}, Status::malformed, "unknown option: -bogus"},
      // After the end of the options nothing is looked at.
      {{"stray", "--bogus"}, Status::ok, ""},
      {{"--", "--help"}, Status::ok, ""},
  };
  for (const Case& c : cases) {
    // The first argument labels the row, so a row's list must not be empty. Several rows share
    // "--apply-self"; the complaint tells them apart.
    SCOPED_TRACE(c.args.front());
    Parsed p = parse(c.args);
    EXPECT_EQ(p.status, c.status);
    // For ok and help the complaint must be empty, not merely ignored.
    EXPECT_EQ(p.complaint, c.complaint);
  }
}

TEST(Options, UsageListsEveryOptionSortedWithTypeAndText) {
  // Nothing is parsed here; the option set just needs an object to be built over.
  LauncherOptions o;
  std::string usage = launcherOptionSet(o).usage("TarroMerundLauncher");
  // Some entries are split over several literals but print as one line. The descriptions share a
  // column two spaces past the longest entry, "-generation-at-least integer". Switches show no
  // type word. Adding, renaming or rewording an option means changing this text too, in sorted
  // position.
  const char* want =
      "Usage: TarroMerundLauncher [options]\n"
      "  -apply-self integer           Internal self-update parent PID\n"
      "  -check-release text           Check an uploaded release (its manifest URL) as launchers "
      "will "
      "fetch it\n"
      "  -file-hosts text              Further https base URLs holding the files, separated by "
      "commas (make-release)\n"
      "  -game-version text            Game version shown to players (make-release)\n"
      "  -generate-key text            Create a private local release signing key\n"
      "  -generation integer           Release generation, growing (make-release)\n"
      "  -generation-at-least integer  Generation players already have: a lower one is a rollback "
      "(check-release)\n"
      "  -key-file text                Private key file (workstation only)\n"
      "  -launcher-file text           Launcher executable of the release (make-release)\n"
      "  -launcher-version text        Launcher version text (make-release)\n"
      "  -license                      Print the licence of the included runtime libraries\n"
      "  -make-release text            Build a release tree and document from a game build folder\n"
      "  -news text                    Release news file: item lists per language code "
      "(make-release)\n"
      "  -no-game-check                Publish without running the game's headless check "
      "(make-release)\n"
      "  -output text                  Signed release output\n"
#ifdef _WIN32
      // The native build refuses the preview, and does not offer it.
      "  -preview text                 Render native launcher preview PNG without network\n"
#endif
      "  -publish text                 Release tree folder to fill (make-release)\n"
      "  -sample integer               Read only this many files in full (check-release)\n"
      "  -sign text                    Sign a release JSON\n"
      "  -target text                  Internal self-update target\n"
      "  -verify-release text          Verify a signed release without network or installation\n";
  EXPECT_EQ(usage, want);
}

}  // namespace
}  // namespace tarro
