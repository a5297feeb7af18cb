// Patching a large file from the installed build, end to end: a real
// Updater and HTTP client against the local release server, which logs
// every request and the length of every answer, so the bytes that crossed
// the network are counted, not assumed.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "base/threads.h"
#include "platform/fs.h"
#include "support/noise.h"
#include "support/release_fixture.h"
#include "support/release_server.h"
#include "support/temp_dir.h"
#include "support/update_site.h"
#include "update/install/store.h"
#include "update/release/crypto.h"
#include "update/transfer/chunk_index.h"
#include "update/transfer/delta.h"
#include "update/transfer/kept_indexes.h"
#include "update/updater.h"

namespace tarro {
namespace {

namespace fs = std::filesystem;
using test::ReleaseFixture;
using test::ReleaseServer;
using test::ServerRule;

using test::noise;

std::string indexOf(const std::string& data, const ChunkParams& params = releaseChunkParams) {
  return encodeChunkIndex(test::chunkIndexOf(data, params));
}

// 2 MiB of pack, and the next version of it: an insertion, a deletion and
// an overwrite in three places.
const std::string& packV1() {
  static const std::string pack = noise(2 << 20, 1);
  return pack;
}
const int64_t kEditedBytes = 300000 + 100000;
const std::string& packV2() {
  static const std::string pack = [] {
    std::string p = packV1();
    p.replace(1700000, 100000, noise(100000, 3));
    p.erase(1200000, 200000);
    p.insert(500000, noise(300000, 2));
    return p;
  }();
  return pack;
}

// What a patch from packV1 to packV2 must fetch, by the plan.
int64_t plannedFetch() {
  auto from = decodeChunkIndex(indexOf(packV1()));
  auto to = decodeChunkIndex(indexOf(packV2()));
  EXPECT_TRUE(from && to);
  LocalChunks local;
  local.add("old", *from);
  return planPatch(*to, local).fetchBytes;
}

class PatchE2E : public test::UpdateSiteTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(startUpdater(tmp.str("Launcher root")));
    u.Probe = nullptr;
    u.Log = [this](const Error& e) { logged.push_back(e.message()); };
  }

  // A release of the pack, with its index published beside it unless
  // `indexed` is off; `index` replaces the published index bytes.
  ReleaseFixture release(const std::string& pack, int64_t generation, bool indexed = true,
                         std::function<std::string(std::string)> index = {},
                         const ChunkParams& params = releaseChunkParams) {
    ReleaseFixture f({{"TarroMerund.exe", "game"}, {"tarromerund.pck", pack}}, "launcher",
                     generation, std::to_string(generation) + ".0");
    if (indexed) {
      std::string bytes = indexOf(pack, params);
      f.release.Game.Files[1].ChunkIndex =
          ChunkIndexRef{sha256Hex(bytes), static_cast<int64_t>(bytes.size())};
      indexBytes = index ? index(bytes) : bytes;
    }
    return f;
  }

  // The release, with the pack's index beside it when it has one.
  void publish(const ReleaseFixture& f) {
    UpdateSiteTest::publish(f);
    const Asset& pack = f.release.Game.Files[1];
    if (pack.ChunkIndex) {
      test::writeFile(site / "launcher" / test::u8path(chunkIndexURL(pack)), indexBytes);
    }
  }

  std::string packPath(const ReleaseFixture& f) const {
    return "/launcher/" + f.release.Game.Files[1].URL;
  }

  std::string installedPack() const {
    return test::readFile(test::u8path(u.Layout.versionDir(u.state().Active)) / "tarromerund.pck");
  }

  // What the server answered for `path` since request number `before`.
  struct Answers {
    int64_t bytes = 0;
    std::vector<int> statuses;
  };
  Answers answersSince(size_t before, const std::string& path) const {
    Answers a;
    auto log = server->requests();
    for (size_t i = before; i < log.size(); ++i) {
      if (log[i].Path != path) continue;
      a.statuses.push_back(log[i].Status);
      a.bytes += log[i].FileBytes;
    }
    return a;
  }

  std::string indexBytes;
  std::vector<std::string> logged;
};

TEST_F(PatchE2E, ChangedPackIsPatched) {
  struct Row {
    const char* name;
    bool indexed = true;
    std::function<std::string(std::string)> index;  // the published index bytes
    ServerRule rule;                                // on the new pack
    // Requests for the new pack: status of each, in order.
    std::vector<int> statuses;
    bool ranged = true;    // the first of them asked for a range
    const char* log = "";  // a line the fallback logged
  };
  const Row rows[] = {
      {"chunks the installed build lacks are fetched, in one request of several ranges",
       true,
       {},
       {},
       {206}},
      // A host that does not answer several ranges with their parts gets
      // them one per request; nothing of its odd answer is used.
      {"several ranges answered whole: one range per request",
       true,
       {},
       {.SeveralRanges = "whole"},
       {200, 206, 206, 206}},
      {"several ranges answered with the first alone: one range per request",
       true,
       {},
       {.SeveralRanges = "first"},
       {206, 206, 206, 206}},
      {"parts out of order: one range per request",
       true,
       {},
       {.SeveralRanges = "reversed"},
       {206, 206, 206, 206}},
      {"server ignores Range: the single range's whole answer is the download",
       true,
       {},
       {.IgnoreRange = true},
       {200, 200}},
      {"chunk damaged once: the rest from the checked prefix, in one range",
       true,
       {},
       {.CorruptRange = 5, .Times = 1},
       {206, 206},
       true,
       "tarromerund.pck: patch not used: damaged chunk"},
      {"every range damaged: the checked prefix tried, then the whole file",
       true,
       {},
       {.CorruptRange = 5},
       {206, 206, 200},
       true,
       "tarromerund.pck: patch not used: damaged chunk"},
      {"index fails its digest: the whole file instead",
       true,
       [](std::string s) {
         s[40] ^= 1;
         return s;
       },
       {},
       {200},
       false,
       "tarromerund.pck: patch not used: chunk index checksum mismatch"},
      {"manifest without indexes: the whole file", false, {}, {}, {200}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    for (const auto& entry : fs::directory_iterator(test::u8path(root))) fs::remove_all(entry);
    logged.clear();
    ReleaseFixture v1 = release(packV1(), 1);
    publish(v1);
    auto first = update();
    ASSERT_TRUE(first) << first.error().message();

    ReleaseFixture v2 = release(packV2(), 2, row.indexed, row.index);
    publish(v2);
    server->clearRules();
    server->rule(packPath(v2), row.rule);
    const size_t before = server->requests().size();
    // The bar never runs past its end, however the server answers.
    std::vector<Progress> reports;
    u.Reports.Notify = [&](const Progress& p) { reports.push_back(p); };
    auto entry = update();
    u.Reports.Notify = nullptr;
    ASSERT_TRUE(entry) << entry.error().message();
    EXPECT_EQ(installedPack(), packV2());
    for (const Progress& p : reports) {
      EXPECT_LE(p.Done, p.Total) << phaseName(p.Phase);
    }

    std::vector<int> statuses;
    int64_t sent = 0;
    bool firstRanged = false;
    auto log = server->requests();
    for (size_t i = before; i < log.size(); ++i) {
      if (log[i].Path != packPath(v2)) continue;
      if (statuses.empty()) firstRanged = log[i].Headers.contains("range");
      statuses.push_back(log[i].Status);
      sent += log[i].FileBytes;
    }
    EXPECT_EQ(statuses, row.statuses);
    EXPECT_EQ(firstRanged, row.ranged);
    if (row.statuses == std::vector<int>{206, 206}) {
      // Nothing of what the patch had checked is asked for again: the second
      // range starts where the first did and runs to the end.
      std::vector<std::string> ranges;
      for (size_t i = before; i < log.size(); ++i) {
        if (log[i].Path == packPath(v2)) ranges.push_back(log[i].Headers["range"]);
      }
      ASSERT_EQ(ranges.size(), 2u);
      EXPECT_EQ(ranges[1].substr(0, ranges[1].find('-')), ranges[0].substr(0, ranges[0].find('-')));
      EXPECT_EQ(ranges[1].substr(ranges[1].find('-') + 1), std::to_string(packV2().size() - 1));
    }
    if (row.statuses == std::vector<int>{206}) {
      // Every unchanged chunk came from the installed pack: what crossed the
      // network is the edits and at most the chunks on either side of each.
      EXPECT_EQ(sent, plannedFetch());
      EXPECT_GE(sent, kEditedBytes);
      EXPECT_LE(sent, kEditedBytes + 6 * int64_t{releaseChunkParams.maxSize});
      EXPECT_TRUE(logged.empty());
    }
    if (*row.log) {
      EXPECT_NE(std::find(logged.begin(), logged.end(), row.log), logged.end())
          << (logged.empty() ? "nothing logged" : logged.front());
    }
    // The next update has the new build's index at hand.
    const Asset& pack = v2.release.Game.Files[1];
    if (pack.ChunkIndex && !*row.log) {
      EXPECT_TRUE(loadKeptIndex(InstallLayout(root), *pack.ChunkIndex)) << "index not kept";
    }
  }
}

// The update histories players have, each from the installed build of the
// first pack to the indexed release of the second: whatever the installed
// build lacks in indexes, the update is a patch. Bytes are counted from the
// server's log.
TEST_F(PatchE2E, EveryInstalledBuildIsPatched) {
  const ChunkParams otherSizes{16 * 1024, 64 * 1024, 256 * 1024};
  struct Row {
    const char* name;
    bool firstIndexed;
    ChunkParams firstSizes;
    bool dropKeptIndex;  // the launcher that installed it did not keep the index
  };
  const Row rows[] = {
      {"installed from a release without indexes", false, releaseChunkParams, false},
      {"installed without keeping its index", true, releaseChunkParams, true},
      {"the publisher changed the chunk sizes", true, otherSizes, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    for (const auto& entry : fs::directory_iterator(test::u8path(root))) fs::remove_all(entry);
    logged.clear();
    ReleaseFixture v1 = release(packV1(), 1, row.firstIndexed, {}, row.firstSizes);
    publish(v1);
    ASSERT_TRUE(update());
    if (row.dropKeptIndex) {
      fs::remove_all(test::u8path(InstallLayout(root).chunkIndexes()));
    }

    ReleaseFixture v2 = release(packV2(), 2);
    publish(v2);
    server->clearRules();
    const size_t before = server->requests().size();
    auto entry = update();
    ASSERT_TRUE(entry) << entry.error().message();
    EXPECT_EQ(installedPack(), packV2());
    const Answers pack = answersSince(before, packPath(v2));
    EXPECT_EQ(pack.statuses, (std::vector<int>{206}));
    EXPECT_EQ(pack.bytes, plannedFetch());
    EXPECT_TRUE(logged.empty()) << logged.front();
    EXPECT_TRUE(loadKeptIndex(InstallLayout(root), *v2.release.Game.Files[1].ChunkIndex))
        << "index not kept";
  }
}

// The new index cannot be had for the moment: the line drops, or the
// server answers 503. That is a network failure like any download's (the
// player sees "offline" and the next check resumes), not a reason to fetch
// the whole file; the next attempt patches.
TEST_F(PatchE2E, IndexThatFailsForTheMomentIsFetchedAgain) {
  struct Row {
    const char* name;
    ServerRule rule;
  };
  const Row rows[] = {
      {"connection dropped", {.DropAt = 100}},
      {"server busy", {.Status = 503}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    for (const auto& entry : fs::directory_iterator(test::u8path(root))) fs::remove_all(entry);
    ReleaseFixture v1 = release(packV1(), 1);
    publish(v1);
    ASSERT_TRUE(update());
    ReleaseFixture v2 = release(packV2(), 2);
    publish(v2);
    const std::string indexPath = "/launcher/" + chunkIndexURL(v2.release.Game.Files[1]);
    server->clearRules();
    server->rule(indexPath, row.rule);
    const size_t before = server->requests().size();
    auto failed = update();
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().is(ErrorKind::net) || failed.error().is(ErrorKind::eof))
        << failed.error().message();
    EXPECT_EQ(answersSince(before, packPath(v2)).statuses, std::vector<int>{});

    server->clearRules();
    auto done = update();
    ASSERT_TRUE(done) << done.error().message();
    EXPECT_EQ(installedPack(), packV2());
    EXPECT_EQ(answersSince(before, packPath(v2)).bytes, plannedFetch());
  }
}

// A process at its thread limit: the patch's writer thread cannot start. That is an error the
// install reports, not an exception that ends the launcher, and the next attempt patches as usual.
TEST_F(PatchE2E, NoThreadToStartIsAnError) {
  ReleaseFixture v1 = release(packV1(), 1);
  publish(v1);
  ASSERT_TRUE(update());
  ReleaseFixture v2 = release(packV2(), 2);
  publish(v2);
  detail::failingThreadStarts = 1;  // the patch's writer, the first to start
  auto failed = update();
  detail::failingThreadStarts = 0;
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().message().find("cannot start a thread"), std::string::npos)
      << failed.error().message();
  auto done = update();
  ASSERT_TRUE(done) << done.error().message();
  EXPECT_EQ(installedPack(), packV2());
}

// A patch cut off half way (the line drops, or the server answers 503 for
// a moment) keeps the chunks it assembled; the next attempt checks them
// again and fetches only the rest.
TEST_F(PatchE2E, InterruptedPatchResumes) {
  struct Row {
    const char* name;
    ServerRule rule;
    bool fetchedPart;  // the first attempt wrote fetched chunks, not only local ones
  };
  const Row rows[] = {
      // Past the largest chunk: at least one fetched chunk is complete.
      {"line dropped", {.DropAt = int64_t{releaseChunkParams.maxSize} + 1000}, true},
      {"server busy", {.Status = 503}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    for (const auto& entry : fs::directory_iterator(test::u8path(root))) fs::remove_all(entry);
    ReleaseFixture v1 = release(packV1(), 1);
    publish(v1);
    ASSERT_TRUE(update());

    ReleaseFixture v2 = release(packV2(), 2);
    publish(v2);
    server->clearRules();
    server->rule(packPath(v2), row.rule);
    size_t before = server->requests().size();
    auto cut = update();
    ASSERT_FALSE(cut);
    const std::string part = InstallLayout(root).partial(v2.release.Game.Files[1].SHA256);
    auto kept = lookupPath(part);
    ASSERT_TRUE(kept);
    EXPECT_GT(kept->size, 0);
    auto firstLog = server->requests(packPath(v2));
    ASSERT_FALSE(firstLog.empty());
    const std::string firstRange = firstLog.front().Headers["range"];

    server->clearRules();
    before = server->requests().size();
    auto done = update();
    ASSERT_TRUE(done) << done.error().message();
    EXPECT_EQ(installedPack(), packV2());
    auto log = server->requests();
    int64_t sent = 0;
    std::string resumedRange;
    for (size_t i = before; i < log.size(); ++i) {
      if (log[i].Path != packPath(v2)) continue;
      if (resumedRange.empty()) resumedRange = log[i].Headers["range"];
      EXPECT_EQ(log[i].Status, 206);
      sent += log[i].FileBytes;
    }
    auto offset = [](const std::string& range) {
      return std::stoll(range.substr(range.find('=') + 1));
    };
    ASSERT_FALSE(resumedRange.empty());
    if (row.fetchedPart) {
      // The resumed patch starts further into the file than the first one did.
      EXPECT_GT(offset(resumedRange), offset(firstRange));
      EXPECT_LE(sent, plannedFetch() - int64_t{releaseChunkParams.minSize});
    } else {
      // Nothing fetched was lost: exactly the planned chunks cross the line.
      EXPECT_EQ(offset(resumedRange), offset(firstRange));
      EXPECT_EQ(sent, plannedFetch());
    }
    EXPECT_FALSE(fs::exists(test::u8path(part)));
  }
}

// The installed pack changed after its index was made (the game wrote to
// it, or it was cut short): each chunk that no longer reads or checks is
// fetched alone, beside the planned ranges, instead of the whole file, and
// what still does is used, wherever it lies in a run of chunks.
TEST_F(PatchE2E, DamagedInstalledChunkIsFetchedAlone) {
  ReleaseFixture v2 = release(packV2(), 2);
  publish(v2);
  auto index = decodeChunkIndex(indexBytes);
  auto oldIndex = decodeChunkIndex(indexOf(packV1()));
  ASSERT_TRUE(index && oldIndex);
  const int64_t chunk0 = oldIndex->chunks[0].size;
  const int64_t chunk2 = chunk0 + oldIndex->chunks[1].size;
  struct Row {
    const char* name;
    std::function<void(std::string&)> damage;
    int64_t readsUpTo;  // installed bytes still good before this offset, and after it none
  };
  const Row rows[] = {
      {"a byte changed in the second chunk",
       [&](std::string& b) { b[static_cast<size_t>(chunk0)] ^= 1; }, -1},
      {"cut short inside the third chunk",
       [&](std::string& b) { b.resize(static_cast<size_t>(chunk2 + 10)); }, chunk2},
  };
  // The requests of the plan itself, as the prefetch groups its ranges:
  // the same patch from an intact installed pack.
  auto requestsOf = [&](const std::string& installed, PatchStats& stats, PatchPlan& plan) {
    test::writeFile(tmp.path() / "installed.pck", installed);
    (void)removeFile(tmp.str("part.pck"));
    LocalChunks local;
    local.add(tmp.str("installed.pck"), *oldIndex);
    plan = planPatch(*index, local);
    const size_t before = server->requests().size();
    TransferCount count(plan.fetchBytes);
    count.begin(plan.fetchBytes);
    PatchResult r = assemblePatch(u.fetcher(), Context(), plan, v2.release.Game.Files[1],
                                  tmp.str("part.pck"), {}, stats, &count);
    EXPECT_EQ(r.end, PatchEnd::patched) << r.error.message();
    EXPECT_EQ(test::readFile(tmp.path() / "part.pck"), packV2());
    EXPECT_EQ(count.total(), stats.fetched);
    EXPECT_EQ(server->requests().size() - before, static_cast<size_t>(stats.requests));
  };
  PatchStats intact;
  PatchPlan intactPlan;
  requestsOf(packV1(), intact, intactPlan);
  EXPECT_EQ(intact.fetched, intactPlan.fetchBytes);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string installed = packV1();
    row.damage(installed);
    test::writeFile(tmp.path() / "installed.pck", installed);
    (void)removeFile(tmp.str("part.pck"));
    LocalChunks local;
    local.add(tmp.str("installed.pck"), *oldIndex);
    PatchPlan plan = planPatch(*index, local);
    ASSERT_FALSE(plan.fetches.empty());
    ASSERT_TRUE(plan.steps[0].local && plan.steps[1].local && plan.steps[2].local);
    // What must come over the line besides the plan, a request each.
    int64_t extra = 0, extraRequests = 0;
    for (const PatchStep& s : plan.steps) {
      const bool lost = row.readsUpTo < 0 ? s.local && s.local->offset == chunk0
                                          : s.local && s.local->offset + s.size > row.readsUpTo;
      if (lost) {
        extra += s.size;
        ++extraRequests;
      }
    }
    ASSERT_GT(extraRequests, 0);

    PatchStats stats;
    requestsOf(installed, stats, plan);
    EXPECT_EQ(stats.fetched, plan.fetchBytes + extra);
    EXPECT_EQ(stats.requests, intact.requests + extraRequests);
  }
}

// An installed file gone since the plan (a player's clean-up, a scanner's
// quarantine) would cost a request for every chunk it was to give: the
// rest of the new file comes in one, and a host that answers it with the
// whole file has that taken as the file.
TEST_F(PatchE2E, InstalledFileGoneSinceThePlanCostsOneRequest) {
  ReleaseFixture v2 = release(packV2(), 2);
  publish(v2);
  auto index = decodeChunkIndex(indexBytes);
  auto oldIndex = decodeChunkIndex(indexOf(packV1()));
  ASSERT_TRUE(index && oldIndex);
  const Asset& pck = v2.release.Game.Files[1];
  for (bool ignoresRanges : {false, true}) {
    SCOPED_TRACE(ignoresRanges ? "host ignores ranges" : "host answers ranges");
    server->clearRules();
    if (ignoresRanges) server->rule(packPath(v2), {.IgnoreRange = true});
    test::writeFile(tmp.path() / "installed.pck", packV1());
    (void)removeFile(tmp.str("part.pck"));
    LocalChunks local;
    local.add(tmp.str("installed.pck"), *oldIndex);
    PatchPlan plan = planPatch(*index, local);
    ASSERT_TRUE(plan.steps[0].local);
    fs::remove(tmp.path() / "installed.pck");

    const size_t before = server->requests().size();
    PatchStats stats;
    PatchResult r =
        assemblePatch(u.fetcher(), Context(), plan, pck, tmp.str("part.pck"), {}, stats);
    ASSERT_EQ(r.end, PatchEnd::patched) << r.error.message();
    EXPECT_EQ(test::readFile(tmp.path() / "part.pck"), packV2());
    // One request for the rest, beside at most the planned range that the
    // prefetch had already asked for.
    EXPECT_LE(server->requests().size() - before, 2u);
    EXPECT_LE(stats.fetched, pck.Size + plan.fetchBytes);
  }
  EXPECT_TRUE(std::none_of(logged.begin(), logged.end(), [](const std::string& line) {
    return line.find("set aside") != std::string::npos;
  }));
}

// The launcher checks the installed build whole at every start, and an
// update in the same run copies the chunks of a file that is still as that
// check found it without hashing them again. A file written since, even
// with its time put back, proves every chunk again.
TEST_F(PatchE2E, ChunksOfTheCheckedBuildAreTrustedWhileUnchanged) {
  enum class Touch { none, written, timeKept };
  struct Row {
    const char* name;
    Touch touch;
    int64_t extraChunks;  // fetched beyond the plan
  };
  const Row rows[] = {
      {"unchanged since the check: the plan's bytes", Touch::none, 0},
      {"written since: the damaged chunk alone", Touch::written, 1},
      {"written with size and time put back: the damaged chunk alone", Touch::timeKept, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    for (const auto& entry : fs::directory_iterator(test::u8path(root))) fs::remove_all(entry);
    logged.clear();
    publish(release(packV1(), 1));
    ASSERT_TRUE(update());
    auto checked = u.currentBuild();
    ASSERT_TRUE(checked) << checked.error().message();

    const fs::path installed =
        test::u8path(u.Layout.versionDir(u.state().Active)) / "tarromerund.pck";
    if (row.touch != Touch::none) {
      // The change clock moves in ticks of a few milliseconds: the write
      // must land in a later tick than the install the check found.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      const auto time = fs::last_write_time(installed);
      std::string bytes = packV1();
      bytes[10] ^= 1;  // the first chunk, which the new pack shares
      test::writeFile(installed, bytes);
      // A write moves the time on, but not always by a tick a test can see.
      fs::last_write_time(installed,
                          row.touch == Touch::timeKept ? time : time + std::chrono::seconds(2));
    }

    ReleaseFixture v2 = release(packV2(), 2);
    publish(v2);
    const size_t before = server->requests().size();
    auto m = u.fetchManifest(Context());
    ASSERT_TRUE(m) << m.error().message();
    auto entry = u.install(Context(), m->bytes, m->release, &*checked);
    ASSERT_TRUE(entry) << entry.error().message();
    EXPECT_EQ(installedPack(), packV2());
    const int64_t sent = answersSince(before, packPath(v2)).bytes;
    const int64_t firstChunk = decodeChunkIndex(indexBytes)->chunks[0].size;
    EXPECT_EQ(sent, plannedFetch() + row.extraChunks * firstChunk);
    EXPECT_TRUE(logged.empty()) << logged.front();
  }
}

// A close while the partial of an earlier attempt is read again: the patch
// ends with the cancellation before reading it (a 4 GiB partial takes
// seconds), keeps it as it was, tail and all, for the next attempt.
TEST_F(PatchE2E, CancelledResumeKeepsThePartialUntouched) {
  ReleaseFixture v2 = release(packV2(), 2);
  auto index = decodeChunkIndex(indexBytes);
  auto oldIndex = decodeChunkIndex(indexOf(packV1()));
  ASSERT_TRUE(index && oldIndex);
  test::writeFile(tmp.path() / "installed.pck", packV1());
  LocalChunks local;
  local.add(tmp.str("installed.pck"), *oldIndex);
  PatchPlan plan = planPatch(*index, local);
  const std::string partial = packV2().substr(0, 1 << 20) + "half a chunk";
  test::writeFile(tmp.path() / "part.pck", partial);

  Context ctx = Context().withCancel();
  ctx.cancel();
  PatchStats stats;
  PatchResult r = assemblePatch(u.fetcher(), ctx, plan, v2.release.Game.Files[1],
                                tmp.str("part.pck"), {}, stats);
  EXPECT_EQ(r.end, PatchEnd::resumeLater);
  EXPECT_TRUE(r.error.is(ErrorKind::canceled)) << r.error.message();
  EXPECT_EQ(stats.localRead, 0);
  EXPECT_EQ(test::readFile(tmp.path() / "part.pck"), partial);
}

// A new pack that shares only one small chunk with the installed one (it
// starts with it, so it is cut there alike): the ranges would cost more
// round trips than the local chunk saves, so the file comes whole, in one
// request.
TEST_F(PatchE2E, TooLittleInCommonComesWhole) {
  const ChunkIndex old = *decodeChunkIndex(indexOf(packV1()));
  int64_t offset = 0, at = 0;
  uint32_t smallest = UINT32_MAX;
  // Not the last chunk: the end of the file cut that one.
  for (size_t i = 0; i + 1 < old.chunks.size(); ++i) {
    if (old.chunks[i].size < smallest) {
      smallest = old.chunks[i].size;
      at = offset;
    }
    offset += old.chunks[i].size;
  }
  const std::string next = packV1().substr(at, smallest) + noise(2 << 20, 9);
  LocalChunks local;
  local.add("old", old);
  PatchPlan plan = planPatch(*decodeChunkIndex(indexOf(next)), local);
  ASSERT_GT(plan.localBytes, 0) << "the packs must share a chunk";
  ASSERT_FALSE(worthPatching(plan));

  publish(release(packV1(), 1));
  ASSERT_TRUE(update());
  ReleaseFixture v2 = release(next, 2);
  publish(v2);
  const size_t before = server->requests().size();
  auto entry = update();
  ASSERT_TRUE(entry) << entry.error().message();
  EXPECT_EQ(installedPack(), next);
  EXPECT_EQ(answersSince(before, packPath(v2)).statuses, std::vector<int>{200});
}

// The plan itself: chunks the installed build holds anywhere are read from
// there, the others fetched, and fetched neighbours share one range; local
// chunks between two ranges that cost less than a request come with them.
TEST(PatchPlan, LocalAndFetchedChunks) {
  auto entry = [](char c, uint32_t size) {
    return ChunkEntry{size, std::string(chunkDigestSize, c)};
  };
  ChunkIndex installedA{releaseChunkParams, 300, {entry('a', 100), entry('b', 200)}};
  ChunkIndex installedB{releaseChunkParams, 50, {entry('c', 50)}};
  LocalChunks local;
  local.add("A", installedA);
  local.add("B", installedB);
  ChunkIndex target{releaseChunkParams,
                    0,
                    {entry('c', 50), entry('x', 10), entry('y', 20), entry('a', 100), entry('z', 5),
                     entry('b', 200)}};
  struct Case {
    int64_t mergeGap;
    int64_t localBytes;
    std::vector<std::tuple<int64_t, int64_t, size_t, size_t>> fetches;
  };
  const Case cases[] = {
      {0, 350, {{50, 79, 1, 3}, {180, 184, 4, 5}}},
      {99, 350, {{50, 79, 1, 3}, {180, 184, 4, 5}}},
      {100, 250, {{50, 184, 1, 5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mergeGap);
    PatchPlan plan = planPatch(target, local, c.mergeGap);
    ASSERT_EQ(plan.steps.size(), 6u);
    EXPECT_EQ(plan.files[plan.steps[0].local->file], "B");
    EXPECT_EQ(plan.steps[5].local->offset, 100);
    EXPECT_FALSE(plan.steps[1].local);
    EXPECT_EQ(plan.steps[3].local.has_value(), c.localBytes == 350);
    if (plan.steps[3].local) {
      EXPECT_EQ(plan.files[plan.steps[3].local->file], "A");
    }
    EXPECT_EQ(plan.localBytes, c.localBytes);
    EXPECT_EQ(plan.fetchBytes, 385 - c.localBytes);
    std::vector<std::tuple<int64_t, int64_t, size_t, size_t>> fetches;
    for (const FetchRange& r : plan.fetches) {
      fetches.emplace_back(r.first, r.last, r.firstStep, r.endStep);
    }
    EXPECT_EQ(fetches, c.fetches);
  }
}

// A digest names a chunk only with its size: an index (damaged, or made by
// hand) that gives an installed chunk's digest another size would have the
// patch read past that chunk, or past the end of its file.
TEST(PatchPlan, ADigestOfAnotherSizeIsFetched) {
  auto entry = [](char c, uint32_t size) {
    return ChunkEntry{size, std::string(chunkDigestSize, c)};
  };
  LocalChunks local;
  local.add("A", ChunkIndex{releaseChunkParams, 150, {entry('b', 50), entry('a', 100)}});
  const ChunkIndex target{
      releaseChunkParams, 0, {entry('a', 4000), entry('a', 100), entry('b', 49)}};
  PatchPlan plan = planPatch(target, local, 0);
  ASSERT_EQ(plan.steps.size(), 3u);
  EXPECT_FALSE(plan.steps[0].local);
  ASSERT_TRUE(plan.steps[1].local);
  EXPECT_EQ(plan.steps[1].local->offset, 50);
  EXPECT_FALSE(plan.steps[2].local);
  EXPECT_EQ(plan.localBytes, 100);
  EXPECT_EQ(plan.fetchBytes, 4049);
}

// Ranges cut for several hosts end on chunk edges and hold at most the
// piece's bytes; a chunk longer than the piece is a range of its own.
TEST(PatchPlan, FetchesSplitIntoPieces) {
  auto entry = [](char c, uint32_t size) {
    return ChunkEntry{size, std::string(chunkDigestSize, c)};
  };
  LocalChunks local;
  local.add("A", ChunkIndex{releaseChunkParams, 100, {entry('a', 100)}});
  // Offsets 0, 10, 30 (local), 130, 160, 200; 205 bytes.
  const ChunkIndex target{releaseChunkParams,
                          0,
                          {entry('x', 10), entry('y', 20), entry('a', 100), entry('z', 30),
                           entry('w', 40), entry('v', 5)}};
  using Fetch = std::tuple<int64_t, int64_t, size_t, size_t>;
  struct Case {
    int64_t piece;
    std::vector<Fetch> fetches;
  };
  const Case cases[] = {
      {1000, {{0, 29, 0, 2}, {130, 204, 3, 6}}},
      {45, {{0, 29, 0, 2}, {130, 159, 3, 4}, {160, 204, 4, 6}}},
      {30, {{0, 29, 0, 2}, {130, 159, 3, 4}, {160, 199, 4, 5}, {200, 204, 5, 6}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.piece);
    PatchPlan plan = splitFetches(planPatch(target, local, 0), c.piece);
    std::vector<Fetch> fetches;
    for (const FetchRange& r : plan.fetches) {
      fetches.emplace_back(r.first, r.last, r.firstStep, r.endStep);
    }
    EXPECT_EQ(fetches, c.fetches);
    EXPECT_EQ(plan.fetchBytes, 105);
  }
}

}  // namespace
}  // namespace tarro
