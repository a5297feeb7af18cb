#include "update/install/build_check.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <numeric>
#include <system_error>
#include <thread>

#include "platform/cpus.h"
#include "platform/fs.h"
#include "update/install/store.h"
#include "update/transfer/progress.h"

namespace tarro {

namespace {

unsigned threadCount(unsigned asked, size_t files) {
  unsigned n = asked ? asked : usableCpuCount();
  n = std::min(n, maxCheckThreads);
  return static_cast<unsigned>(std::min<size_t>(n, files));
}

struct Run {
  const std::vector<PlacedAsset>& files;
  const BuildCheck& check;
  std::vector<size_t> order;  // largest first
  std::atomic<size_t> next{0};
  std::atomic<bool> stop{false};
  std::atomic<bool> failed{false};
  std::atomic<bool> interrupted{false};
  std::atomic<int64_t> done{0};

  std::mutex mutex;
  std::condition_variable ended;
  unsigned working = 0;
};

void work(Run& run) {
  const detail::HashWatch watch{&run.stop, &run.done, &run.check.ctx};
  while (!run.stop.load()) {
    size_t k = run.next.fetch_add(1);
    if (k >= run.order.size()) break;
    const size_t i = run.order[k];
    const PlacedAsset& f = run.files[i];
    // Each thread writes only the entries of its own files.
    FileInfo* seen = run.check.seen ? &(*run.check.seen)[i] : nullptr;
    const FileInfo* known = run.check.known ? &(*run.check.known)[i] : nullptr;
    switch (detail::checkFile(f.path, *f.asset, watch, seen, known)) {
      case detail::FileVerdict::exact:
        break;
      case detail::FileVerdict::differs:
        run.failed = true;
        run.stop = true;
        break;
      case detail::FileVerdict::stopped:
        if (!run.failed) run.interrupted = true;
        run.stop = true;  // cancelled: the others stop at their next block too
        break;
    }
  }
  std::lock_guard lock(run.mutex);
  --run.working;
  run.ended.notify_all();
}

// A missing file, a folder or link in a file's place, or a wrong size is
// seen without reading a byte; the hash pass then only meets the files that
// look right.
bool shapesMatch(const std::vector<PlacedAsset>& files) {
  for (const PlacedAsset& f : files) {
    auto info = lookupPath(f.path);
    if (!info || info->kind != FileKind::regular || info->size != f.asset->Size) return false;
  }
  return true;
}

}  // namespace

Result<bool> checkFiles(const std::vector<PlacedAsset>& files, const BuildCheck& check) {
  const int64_t total =
      std::accumulate(files.begin(), files.end(), int64_t{0},
                      [](int64_t sum, const PlacedAsset& f) { return sum + f.asset->Size; });
  auto report = [&](int64_t done) {
    if (check.progress) check.progress(done, total);
  };
  report(0);
  if (Error e = check.ctx.err()) return fail(e);
  if (!shapesMatch(files)) return false;
  if (check.seen) check.seen->assign(files.size(), FileInfo{});

  Run run{files, check};
  run.order.resize(files.size());
  std::iota(run.order.begin(), run.order.end(), size_t{0});
  std::stable_sort(run.order.begin(), run.order.end(),
                   [&](size_t a, size_t b) { return files[a].asset->Size > files[b].asset->Size; });

  std::vector<std::thread> helpers;
  const unsigned wanted = threadCount(check.threads, files.size());
  for (unsigned i = 0; i < wanted; ++i) {
    std::lock_guard lock(run.mutex);
    ++run.working;
    try {
      helpers.emplace_back(work, std::ref(run));
    } catch (const std::system_error&) {
      // Fewer threads only make the check slower, never different.
      --run.working;
      break;
    }
  }
  if (helpers.empty() && !files.empty()) {
    run.working = 1;
    work(run);
  }
  {
    std::unique_lock lock(run.mutex);
    while (!run.ended.wait_for(lock, kReportInterval, [&] { return run.working == 0; })) {
      const int64_t done = run.done.load();
      lock.unlock();
      report(done);
      lock.lock();
    }
  }
  for (std::thread& t : helpers) t.join();

  if (check.hashed) *check.hashed += run.done.load();
  if (run.failed) return false;
  if (run.interrupted) {
    Error e = check.ctx.err();
    return fail(e ? e : canceledError());
  }
  report(total);
  return true;
}

}  // namespace tarro
