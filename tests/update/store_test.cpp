/*
 * Checks how the launcher keeps files on disk: where its root lies, how a file is replaced in one
 * step, how a file is matched to its asset, and how the install state is read and written. The
 * write tests replace a file while a step fails, a folder blocks the way or another reader holds
 * on, then look for two things: whole content at the path and no `.pending-` file left. The state
 * tests go through Updater, which finds `state.json` through its Layout. The last tests pin the
 * names below the root and the bytes that a game's identity is a digest of. Each test that touches
 * the disk works in its own TempDir.
 */
#include "update/install/store.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <thread>

#include "base/system_error.h"
#include "platform/fs.h"
#include "support/temp_dir.h"
#include "update/release/crypto.h"
#include "update/updater.h"

#ifdef _WIN32
#include <windows.h>

#include "base/wide.h"
#endif

namespace tarro {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Both have the 64 digits that state() asks of an identity; with 63 it would clear the field.
const std::string digestA(64, 'a');
const std::string digestB(64, 'b');

// Null removes the variable and "" sets it empty, two cases the root test tells apart. The value
// holds for the whole process, so a test sets it before asking for the root.
void setLocalAppData(const char* value) {
#ifdef _WIN32
  SetEnvironmentVariableW(L"LOCALAPPDATA", value ? wide(value)->c_str() : nullptr);
#else
  if (value) {
    setenv("LOCALAPPDATA", value, 1);
  } else {
    unsetenv("LOCALAPPDATA");
  }
#endif
}

// Searches subfolders too, because a write that creates folders puts its temporary somewhere below
// the directory given here.
std::vector<std::string> pendingFiles(const fs::path& dir) {
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    std::string name = test::u8string(entry.path().filename());
    if (name.starts_with(".pending-")) found.push_back(name);
  }
  return found;
}

TEST(InstallRoot, FromLocalAppData) {
  TempDir dir;
  // The space and the letter outside ASCII make the path pass through the text conversions
  // unchanged or fail the comparison.
  std::string base = dir.str("Local Ž");
  setLocalAppData(base.c_str());
  auto root = installRoot();
  ASSERT_TRUE(root) << root.error().message();
  EXPECT_EQ(*root, joinPath(joinPath(base, "TarroMerund"), "Launcher"));

  // The cast gives both elements the type const char*; a bare nullptr would leave the list without
  // one common type.
  for (const char* value : {static_cast<const char*>(nullptr), ""}) {
    SCOPED_TRACE(value ? "empty" : "unset");
    setLocalAppData(value);
    auto missing = installRoot();
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "LOCALAPPDATA is unavailable");
  }
}

TEST(AtomicJSON, CreatesFoldersAndWritesTheFileForm) {
  TempDir dir;
  std::string path = dir.str("new dir/deeper/state.json");
  // The fields are Active, Previous, Generation and Failed. The two empty ones are left out of the
  // JSON expected below, not written as "".
  InstallState s{digestA, "", 7, ""};
  ASSERT_FALSE(atomicJSON(path, s));
  EXPECT_EQ(test::readFile(test::u8path(path)),
            "{\n  \"active\": \"" + digestA + "\",\n  \"generation\": 7\n}\n");

  // The first write had to create two folders; this one replaces a file that is already there.
  s.Previous = digestB;
  ASSERT_FALSE(atomicJSON(path, s));
  EXPECT_EQ(json::decode<InstallState>(test::readFile(test::u8path(path)))->Previous, digestB);
  EXPECT_TRUE(pendingFiles(dir.path()).empty());
}

// Every way an atomic write can fail leaves the old file and no temporary.
TEST(AtomicBytes, FailureAtAnyStepLeavesTheOldFile) {
  using detail::AtomicStep;
  // The temporary may already exist, complete or in part, when a later step fails, so each step
  // needs its own check of the clean-up.
  for (AtomicStep step : {AtomicStep::create, AtomicStep::write, AtomicStep::flush,
                          AtomicStep::close, AtomicStep::replace}) {
    SCOPED_TRACE(static_cast<int>(step));
    TempDir dir;
    std::string path = dir.str("news.json");
    test::writeFile(test::u8path(path), "old content");
    // The hook is asked at every step it is called for, and an Error it returns counts as that
    // step's failure. A default Error means no failure, so the steps before the chosen one really
    // run.
    Error e = detail::atomicBytes(path, std::string(100000, 'n'), [&](AtomicStep s) {
      return s == step ? Error("no space left on device") : Error();
    });
    EXPECT_EQ(e.message(), "no space left on device");
    EXPECT_EQ(test::readFile(test::u8path(path)), "old content");
    EXPECT_TRUE(pendingFiles(dir.path()).empty());
  }
}

TEST(AtomicBytes, RealFailuresLeaveNoTrace) {
  TempDir dir;
  // The target's folder cannot be created: its parent is a file.
  test::writeFile(dir.path() / "blocker", "x");
  // An Error is true when it holds a failure, so EXPECT_TRUE here expects the write to fail.
  EXPECT_TRUE(atomicBytes(dir.str("blocker/sub/file.json"), "data"));
  EXPECT_EQ(test::readFile(dir.path() / "blocker"), "x");

  // The move is refused: a folder with content sits at the target's name.
  test::writeFile(dir.path() / "target" / "inside.txt", "keep");
  EXPECT_TRUE(atomicBytes(dir.str("target"), "data"));
  EXPECT_EQ(test::readFile(dir.path() / "target" / "inside.txt"), "keep");
  EXPECT_TRUE(pendingFiles(dir.path()).empty());
}

// A reader that keeps coming back, as a virus scanner or a backup tool may
// while the launcher writes its state: each of its reads holds the file a
// moment, which on Windows refuses the replacement. Every write still goes
// through, waiting for a pause, and no read sees part of one.
TEST(AtomicBytes, ReaderNeverSeesAMix) {
  TempDir dir;
  std::string path = dir.str("state.json");
  // The two contents differ in both letter and length, so a cut-off file or a blend of the two
  // equals neither.
  const std::string small(1000, 's'), large(300000, 'L');
  ASSERT_FALSE(atomicBytes(path, small));
  std::atomic<bool> stop{false};
  // The reader only counts; the main thread judges the totals after the join.
  std::atomic<int> mixed{0}, reads{0};
  std::thread reader([&] {
    // Bursts and pauses of uneven length, so that no rhythm of the
    // writer's retries can fall into step with them.
    std::minstd_rand random(7);
    while (!stop) {
      // A burst is 1 to 8 attempts, and a failed read uses one up as well. Looking at `stop` here
      // ends a burst early, so the join does not wait for the rest.
      for (int n = 1 + static_cast<int>(random() % 8); n > 0 && !stop; --n) {
        auto content = readFile(path);
        if (!content) continue;  // a read racing the replacement may fail; it never mixes
        if (*content != small && *content != large) ++mixed;
        ++reads;
      }
      // The pause of 1 to 15 ms is the gap in which a refused replacement can succeed.
      std::this_thread::sleep_for(std::chrono::milliseconds(1 + random() % 15));
    }
  });
  int written = 0;
  for (int i = 0; i < 200; ++i) {
    // Even rounds write the large content and odd ones the small. The last round is 199, which is
    // why the file must end up small.
    Error e = atomicBytes(path, i % 2 ? small : large);
    if (e) {
      // Records the failure and goes on. An ASSERT would return while the reader is still
      // joinable, and destroying such a std::thread ends the process.
      ADD_FAILURE() << "write " << i << ": " << e.message();
    } else {
      ++written;
    }
  }
  stop = true;
  reader.join();
  EXPECT_EQ(written, 200);
  EXPECT_EQ(mixed, 0);
  // Without one successful read, a count of zero mixed reads would prove nothing.
  EXPECT_GT(reads, 0);
  EXPECT_EQ(readFile(path).value_or(""), small);
  EXPECT_TRUE(pendingFiles(dir.path()).empty());
}

// A reader that does not let go within the wait: on Windows the write
// fails with the system's refusal and leaves the old file; POSIX replaces
// the file under the reader, which goes on reading the old one.
TEST(AtomicBytes, ReaderHoldingOnLeavesTheOldFile) {
  TempDir dir;
  std::string path = dir.str("state.json");
  ASSERT_FALSE(atomicBytes(path, "old content"));
  // Opened before the write and released only after it returns, so no retry can find the file
  // free.
  test::HeldFile held(test::u8path(path));
  const BusyRetry shortWait{std::chrono::milliseconds(150), std::chrono::milliseconds(10)};
  // The null hook makes no step fail artificially; a refusal can only come from the system.
  Error e = detail::atomicBytes(path, "new content", nullptr, NewFileAccess::ownerOnly, shortWait);
  // Read through the handle already open, not by path: on POSIX the path names the new file by
  // now, while the handle still reaches the old one.
  EXPECT_EQ(held.read(), "old content");
  held.release();
#ifdef _WIN32
  EXPECT_EQ(systemReason(e.systemCode()), SystemReason::access) << e.message();
  // The message names the target the caller asked for, not the temporary.
  EXPECT_EQ(e.message(), "rename " + path + ": " + systemErrorText(e.systemCode()));
  EXPECT_EQ(readFile(path).value_or(""), "old content");
#else
  EXPECT_FALSE(e) << e.message();
  EXPECT_EQ(readFile(path).value_or(""), "new content");
#endif
  EXPECT_TRUE(pendingFiles(dir.path()).empty());
}

TEST(HashFile, StreamsWholeFile) {
  TempDir dir;
  // Larger than one read buffer and not a multiple of it.
  std::string content;
  // Running numbers do not repeat in blocks, so a block skipped, doubled or misplaced changes the
  // digest. The numbers up to 99999 give 488,890 characters, and 35,185 six-digit ones bring the
  // text to exactly 700,000.
  for (int i = 0; content.size() < 700000; ++i) content += std::to_string(i);
  test::writeFile(dir.path() / "big.pck", content);
  test::writeFile(dir.path() / "empty", "");
  EXPECT_EQ(hashFile(dir.str("big.pck")).value_or(""), sha256Hex(content));
  EXPECT_EQ(hashFile(dir.str("empty")).value_or(""), sha256Hex(""));
  EXPECT_FALSE(hashFile(dir.str("missing")));
}

TEST(ValidFile, OnlyTheExactFile) {
  TempDir dir;
  const std::string content = "game bytes\x01\x02";
  test::writeFile(dir.path() / "game.exe", content);
  std::string changed = content;
  // Turns the 'e' of "game" into 'd'. The size stays the same, so only the digest can reject this
  // file.
  changed[3] ^= 1;
  test::writeFile(dir.path() / "changed.exe", changed);
  test::writeFile(dir.path() / "short.exe", content.substr(0, content.size() - 1));
  fs::create_directories(dir.path() / "folder.exe");
  Asset asset{"game.exe", "files/x/game.exe", sha256Hex(content),
              static_cast<int64_t>(content.size())};
  Asset upper = asset;
  // The bytes on disk still match; only the spelling of the digest differs, and the comparison is
  // exact. The cast to unsigned char is needed because toupper is undefined for negative values
  // other than EOF.
  for (char& c : upper.SHA256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  struct Case {
    const char* name;
    const char* file;
    const Asset& asset;
    bool valid;
  } cases[] = {
      {"exact", "game.exe", asset, true},
      {"one byte changed", "changed.exe", asset, false},
      {"one byte shorter", "short.exe", asset, false},
      {"folder with the name", "folder.exe", asset, false},
      {"missing", "missing.exe", asset, false},
      {"digest in upper case", "game.exe", upper, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(validFile(dir.str(c.file), c.asset), c.valid);
  }
}

// A bad field costs only itself: a generation given as the text "9" reads as 0 while the active
// digest beside it stays. Active and Previous are cleared when they are not identities, Failed is
// returned as stored, and text that is not JSON gives an empty state.
TEST(UpdaterState, ReadsLenientlyAndClearsNonIdentities) {
  const std::string upper(64, 'A');
  const std::string short63(63, 'a');
  struct Case {
    const char* name;
    std::optional<std::string> file;  // none: no state.json
    InstallState want;
  } cases[] = {
      {"no file", std::nullopt, {}},
      {"complete",
       R"({"active":")" + digestA + R"(","previous":")" + digestB +
           R"(","generation":12,"failed":")" + digestB + R"("})",
       {digestA, digestB, 12, digestB}},
      {"names in any case, unknown members skipped",
       R"({"ACTIVE":")" + digestA + R"(","Generation":3,"extra":[1,2]})",
       {digestA, "", 3, ""}},
      {"upper-case active, failed kept as stored",
       R"({"active":")" + upper + R"(","generation":4,"failed":"not an id"})",
       {"", "", 4, "not an id"}},
      {"63-digit active and previous",
       R"({"active":")" + short63 + R"(","previous":")" + short63 + R"(","generation":5})",
       {"", "", 5, ""}},
      {"wrong type keeps the rest",
       R"({"active":")" + digestA + R"(","generation":"9"})",
       {digestA, "", 0, ""}},
      {"not JSON", "{\"active\":", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    Updater u;
    u.Layout = InstallLayout(dir.str());
    if (c.file) test::writeFile(dir.path() / "state.json", *c.file);
    InstallState got = u.state();
    EXPECT_EQ(got.Active, c.want.Active);
    EXPECT_EQ(got.Previous, c.want.Previous);
    EXPECT_EQ(got.Generation, c.want.Generation);
    EXPECT_EQ(got.Failed, c.want.Failed);
  }
}

TEST(UpdaterState, WriteThenRead) {
  TempDir dir;
  Updater u;
  // This folder does not exist yet, so writeState has to create it.
  u.Layout = InstallLayout(dir.str("root"));
  ASSERT_FALSE(u.writeState({digestA, digestB, 42, "whatever"}));
  InstallState got = u.state();
  EXPECT_EQ(got.Active, digestA);
  EXPECT_EQ(got.Previous, digestB);
  EXPECT_EQ(got.Generation, 42);
  EXPECT_EQ(got.Failed, "whatever");
}

// Every place of the root by its name on disk: launchers of other versions
// share the root, so none of them may move.
TEST(InstallLayout, NamesEveryPlaceInTheRoot) {
  const std::string root = joinPath("Launcher root", "ü");
  const InstallLayout layout(root);
  // The version and self folders use different digests, so a path built from the wrong one does
  // not match.
  const std::string version = layout.versionDir(digestA);
  const std::string self = layout.selfDir(digestB);
  struct Case {
    std::string got;
    std::vector<std::string> want;  // below the root
  };
  const Case cases[] = {
      {layout.stateFile(), {"state.json"}},
      {layout.gameProcessFile(), {"game-process.json"}},
      {layout.selfFailedFile(), {"self-failed.json"}},
      {layout.versions(), {"versions"}},
      {version, {"versions", digestA}},
      {InstallLayout::manifestIn(version), {"versions", digestA, "release.json"}},
      {layout.partials(), {"partial"}},
      {layout.partial(digestA), {"partial", digestA}},
      {InstallLayout::validatorOf(layout.partial(digestA)), {"partial", digestA + ".validator"}},
      {layout.chunkIndexes(), {"chunks"}},
      {layout.chunkIndex(digestB), {"chunks", digestB}},
      {self, {"self", digestB}},
      {layout.stagedLauncher(digestB), {"self", digestB, "TarroMerundLauncher.exe"}},
      {InstallLayout::manifestIn(self), {"self", digestB, "release.json"}},
      {InstallLayout::handshakeIn(self, 4711), {"self", digestB, "ready-4711.json"}},
      {layout.quarantine(), {"quarantine"}},
      {layout.discard(), {".discard"}},
      {layout.staging(42), {".install-42"}},
  };
  for (const Case& c : cases) {
    // Joins the expected names one at a time with the platform's separator. A suffix belongs to
    // the last name: the validator is "partial", then digestA + ".validator", so it lies beside
    // the partial file and not below it.
    std::string want = root;
    for (const std::string& name : c.want) want = joinPath(want, name);
    EXPECT_EQ(c.got, want);
  }
  // Takes the bare folder name, not a path. The leading dot is part of the match, and a dot alone
  // is not enough.
  EXPECT_TRUE(InstallLayout::isStaging(".install-42"));
  EXPECT_FALSE(InstallLayout::isStaging("install-42"));
  EXPECT_FALSE(InstallLayout::isStaging(".discard"));
}

TEST(GameID, DigestOfTheCompactGameRecord) {
  Release r;
  r.Generation = 3;
  r.LauncherVersion = "1.0.10";
  r.Game.Version = "0.9.1";
  r.Game.Entry = "TarroMerund.exe";
  r.Game.Files = {{"TarroMerund.exe", "files/" + digestA + "/TarroMerund.exe", digestA, 12},
                  {"data/TarroMerund.pck", "files/" + digestB + "/TarroMerund.pck", digestB, 5}};
  // Member order and the absence of spaces are part of the identity: the same game written out
  // differently would get another digest.
  const std::string compact = R"({"version":"0.9.1","entry":"TarroMerund.exe","files":[)"
                              R"({"path":"TarroMerund.exe","url":"files/)" +
                              digestA + R"(/TarroMerund.exe","sha256":")" + digestA +
                              R"(","size":12},{"path":"data/TarroMerund.pck","url":"files/)" +
                              digestB + R"(/TarroMerund.pck","sha256":")" + digestB +
                              R"(","size":5}]})";
  EXPECT_EQ(gameID(r), sha256Hex(compact));

  // Generation, launcher version and news lie outside the Game record, so releases that differ
  // only in these share one identity.
  Release other = r;
  other.Generation = 9;
  other.LauncherVersion = "2.0.0";
  other.News = ReleaseNews{};
  (*other.News)["en"] = {{"Hello", "News"}};
  EXPECT_EQ(gameID(other), gameID(r));
  // Path, digest and size stay as they were, yet the identity changes, because the URL is part of
  // the record.
  other.Game.Files[1].URL = "files/" + digestB + "/renamed.pck";
  EXPECT_NE(gameID(other), gameID(r));
}

}  // namespace
}  // namespace tarro
