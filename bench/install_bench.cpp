// A full install of a many-file release from the local release server,
// against curl fetching the same files to disk, alone and followed by
// `openssl dgst -sha256`; the times each byte of the build is read from disk
// by the install and by a later check that finds nothing new (counted by the
// kernel); and the peak memory of the install. Usage: install_bench [MiB]
// [files] (default 1024 MiB in 20 files). Build without sanitizers, e.g.
// cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTM_SANITIZE=OFF
// and run with TM_TEST_SOURCE_DIR=<tests/>.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_support.h"

#ifndef __linux__
int main() {
  std::puts("install_bench runs natively: it compares against the curl program");
  return 0;
}
#else
#include "support/release_fixture.h"
#include "support/release_server.h"
#include "update/install/store.h"
#include "update/release/json.h"
#include "update/updater.h"

namespace {

using bench::Clock;
using bench::mib;
using bench::seconds;
using bench::timed;

}  // namespace

int main(int argc, char** argv) {
  const int64_t total = (argc > 1 ? std::atoll(argv[1]) : 1024) * 1024 * 1024;
  const int count = argc > 2 ? std::atoi(argv[2]) : 20;
  const bench::fs::path work = bench::fs::temp_directory_path() / "tarro-install-bench";
  bench::fs::remove_all(work);
  const bench::fs::path files = work / "tree" / "launcher" / "files";
  bench::fs::create_directories(files);

  tarro::Release r = bench::emptyRelease();
  for (int i = 0; i < count; ++i) {
    r.Game.Files.push_back(bench::writeAsset(files, bench::gameFileName(i), total / count,
                                             static_cast<unsigned>(i + 1), true));
  }
  r.Launcher = bench::writeAsset(files, "TarroMerundLauncher.exe", 1024, 99, true);
  std::ofstream(work / "tree" / "launcher" / "stable.json", std::ios::binary)
      << tarro::test::signEnvelope(tarro::json::encodeCompact(r));
  int64_t size = 0;
  for (const tarro::Asset& a : r.Game.Files) size += a.Size;

  tarro::test::ReleaseServer server(work / "tree");
  const std::string manifest = server.url("/launcher/stable.json");
  auto made = tarro::newUpdater((work / "root").string(),
                                {manifest, tarro::test::testKey().publicKeyHex, "1.0.10", "true"});
  if (!made) {
    std::fprintf(stderr, "updater: %s\n", made.error().message().c_str());
    return 1;
  }
  tarro::Updater u = *made;
  u.Probe = nullptr;  // the generated "game" is not a program

  // The peers first, so the server's files are as warm for the launcher as
  // they were for curl.
  bench::fs::create_directories(work / "curl");
  std::string fetch = "cd '" + (work / "curl").string() + "' && curl -sS";
  std::string digest = "cd '" + (work / "curl").string() + "' && openssl dgst -sha256";
  for (const tarro::Asset& a : r.Game.Files) {
    fetch += " -o '" + a.Path + "' '" + server.url("/launcher/" + a.URL) + "'";
    digest += " '" + a.Path + "'";
  }
  digest += " >/dev/null";
  (void)timed(fetch);
  const double curl = timed(fetch);
  const double curlDigest = timed(fetch + " && " + digest);

  int64_t readBefore = bench::bytesReadFromFiles();
  bench::PeakMemory memory;
  auto start = Clock::now();
  auto m = u.fetchManifest(tarro::Context());
  auto entry = m ? u.install(tarro::Context(), m->bytes, m->release)
                 : tarro::Result<std::string>(std::unexpected(m.error()));
  const double install = seconds(Clock::now() - start);
  const int64_t growthKiB = memory.stopped();
  const int64_t installReads = bench::bytesReadFromFiles() - readBefore;
  if (!entry) {
    std::fprintf(stderr, "install: %s\n", entry.error().message().c_str());
    return 1;
  }

  // A check that finds nothing new: the run's own check, then the install
  // step that is told of it; and the same without the telling.
  readBefore = bench::bytesReadFromFiles();
  auto build = u.currentBuild();
  m = u.fetchManifest(tarro::Context());
  if (!build || !m || !u.install(tarro::Context(), m->bytes, m->release, &*build)) return 1;
  const int64_t checkReads = bench::bytesReadFromFiles() - readBefore;
  readBefore = bench::bytesReadFromFiles();
  m = u.fetchManifest(tarro::Context());
  if (!u.current() || !m || !u.install(tarro::Context(), m->bytes, m->release)) return 1;
  const int64_t uncheckedReads = bench::bytesReadFromFiles() - readBefore;

  // The patch: one file of the build changes (the last, so the staged check
  // follows its download). A run checks the active build, then installs
  // the release told of that check. Reads are split at the install's
  // reports: the plan before the first, the copies and the download up to
  // the end of the last file, the staged check after.
  tarro::Release r2 = r;
  r2.Generation = 2;
  tarro::Asset& changed = r2.Game.Files.back();
  changed = bench::writeAsset(files, changed.Path, changed.Size, 1000, true);
  std::ofstream(work / "tree" / "launcher" / "stable.json", std::ios::binary | std::ios::trunc)
      << tarro::test::signEnvelope(tarro::json::encodeCompact(r2));
  const std::string active = u.Layout.versionDir(u.state().Active);
  bench::fs::create_directories(work / "cp");
  // The peer copies the unchanged files while curl fetches the changed one,
  // side by side as the launcher does them.
  const std::string cpDir = (work / "cp").string();
  std::string peer = "cp";
  for (size_t i = 0; i + 1 < r2.Game.Files.size(); ++i) {
    peer += " '" + active + "/" + r2.Game.Files[i].Path + "'";
  }
  peer += " '" + cpDir + "/' & copies=$!; cd '" + cpDir + "' && curl -sS -o '" + changed.Path +
          "' '" + server.url("/launcher/" + changed.URL) +
          "' & fetch=$!; wait $copies && wait $fetch";
  const std::string clear = "rm -f '" + cpDir + "'/* && sync && ";
  (void)timed(clear + peer);
  // The launcher flushes every file it places before the build may be used;
  // cp leaves its copies in the page cache. The fair peer flushes its files
  // too, once both are done; the unflushed one is what cp alone shows.
  const std::string flush = " && find '" + cpDir + "' -type f -exec sync {} +";
  (void)timed(clear + "true");
  const double cpCurl = timed(peer);
  (void)timed(clear + "true");
  const double cpCurlSync = timed("(" + peer + ")" + flush);
  (void)timed("sync");

  // Reads at each report of the install: the first ends the plan (the
  // copies start after it), the one before the last ends the placing (the
  // staged check follows it), the last ends the staged check.
  std::vector<int64_t> readsAtReports;
  bool inInstall = false;
  u.Reports.Notify = [&](const tarro::Progress&) {
    if (inInstall) readsAtReports.push_back(bench::bytesReadFromFiles());
  };
  const int64_t patchStart = bench::bytesReadFromFiles();
  auto patchClock = Clock::now();
  auto checked = u.currentBuild();
  const int64_t checkEnd = bench::bytesReadFromFiles();
  const double checkTime = seconds(Clock::now() - patchClock);
  auto installClock = Clock::now();
  m = u.fetchManifest(tarro::Context());
  inInstall = true;
  const int64_t installStart = bench::bytesReadFromFiles();
  auto patched = checked && m ? u.install(tarro::Context(), m->bytes, m->release, &*checked)
                              : tarro::Result<std::string>(std::unexpected(tarro::Error("setup")));
  const double patchInstall = seconds(Clock::now() - installClock);
  const int64_t patchEnd = bench::bytesReadFromFiles();
  const size_t reports = readsAtReports.size();
  const int64_t planEnd = reports >= 3 ? readsAtReports.front() : -1;
  const int64_t placedEnd = reports >= 3 ? readsAtReports[reports - 2] : -1;
  if (!patched || planEnd < 0 || placedEnd < 0) {
    std::fprintf(stderr, "patch: %s\n", patched ? "no reports" : patched.error().message().c_str());
    return 1;
  }
  (void)patchStart;

  const double mb = mib(size);
  std::printf("release: %d files, %.0f MiB, load %s\n", count, mb, bench::loadAverage().c_str());
  std::printf("launcher install            %7.2f s  %7.1f MiB/s\n", install, mb / install);
  std::printf("curl alone                  %7.2f s  %7.1f MiB/s  install/curl %.2f (goal <= 1.3)\n",
              curl, mb / curl, install / curl);
  std::printf(
      "curl + openssl dgst         %7.2f s  %7.1f MiB/s  install/(curl+openssl) %.2f (goal <= "
      "1.0)\n",
      curlDigest, mb / curlDigest, install / curlDigest);
  std::printf("peak memory above idle during install: %lld KiB (goal < 32 MiB)\n",
              static_cast<long long>(growthKiB));
  std::printf(
      "build bytes read from disk: install %.2f x (network: 1 x, hashed as received), "
      "check finding nothing new %.2f x (%.2f x if install checked again)\n",
      static_cast<double>(installReads) / size, static_cast<double>(checkReads) / size,
      static_cast<double>(uncheckedReads) / size);
  const double oldBuild =
      static_cast<double>((checkEnd - patchStart) + (placedEnd - installStart)) / size;
  std::printf(
      "patch (1 of %d files changed): old-build bytes read per byte %.2f (goal <= 2.0): "
      "check %.2f, plan %.2f, copies %.2f; staged check read %.2f of the new build\n",
      count, oldBuild, static_cast<double>(checkEnd - patchStart) / size,
      static_cast<double>(planEnd - installStart) / size,
      static_cast<double>(placedEnd - planEnd) / size,
      static_cast<double>(patchEnd - placedEnd) / size);
  std::printf("patch install with the run's check %7.2f s  (install %.2f s + check %.2f s)\n",
              patchInstall + checkTime, patchInstall, checkTime);
  std::printf(
      "cp unchanged | curl changed, side by side, then sync of every file %7.2f s  "
      "patch with check/peer %.2f (goal <= 1.3); without the check %.2f\n",
      cpCurlSync, (patchInstall + checkTime) / cpCurlSync, patchInstall / cpCurlSync);
  std::printf("the same peer unflushed %7.2f s  patch with check/peer %.2f\n", cpCurl,
              (patchInstall + checkTime) / cpCurl);
  bench::fs::remove_all(work);
  return 0;
}
#endif
