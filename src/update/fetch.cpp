// Building the Updater from the build settings, and the first step of every
// check: the signed manifest, verified, never older than one already taken.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "base/threads.h"
#include "platform/fs.h"
#include "update/run/probe.h"
#include "update/updater.h"

namespace tarro {

namespace {

// Once one host's manifest has verified, the others have this long to
// answer too. A host that is down or far away then costs a check this
// much at most, not the whole deadline, while copies that answer about as
// fast still count: the newest generation among them wins.
constexpr auto kOtherHostsGrace = std::chrono::seconds(2);

// One host's manifest, verified. `missing` learns that the host answered
// that it has no manifest there (404, 410): the host itself may still hold
// the files, below another folder a release names.
Result<ManifestResult> fetchFrom(const ReleaseSource& source, HttpClient& client,
                                 const Context& ctx, const std::string& url,
                                 bool* missing = nullptr) {
  auto response = client.get(ctx, url);
  if (!response) return fail(response.error());
  if (response->status != 200) {
    if (missing) *missing = response->status == 404 || response->status == 410;
    return fail(Error("manifest HTTP " + std::to_string(response->status)).byHost());
  }
  ManifestResult out;
  auto bytes = readManifestBytes(*response->body);
  if (!bytes) return fail(bytes.error());
  out.bytes = std::move(*bytes);
  auto release = source.verify(out.bytes);
  if (!release) return fail(release.error());
  out.release = std::move(*release);
  return out;
}

// Every host's answer, asked at once; an answer still missing when the
// wait ends is empty.
std::vector<std::optional<Result<ManifestResult>>> fetchAll(const ReleaseSource& source,
                                                            HttpClient& client, const Context& ctx,
                                                            const std::vector<std::string>& urls,
                                                            std::vector<char>& missing) {
  struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::optional<Result<ManifestResult>>> answers;
    std::vector<char> missing;
  };
  auto shared = std::make_shared<Shared>();
  shared->answers.resize(urls.size());
  shared->missing.resize(urls.size());
  const Context asking = ctx.withCancel();
  std::vector<std::thread> threads;
  for (size_t i = 0; i < urls.size(); ++i) {
    auto started = startThread([&source, &client, asking, shared, url = urls[i], i] {
      bool missing = false;
      auto answer = fetchFrom(source, client, asking, url, &missing);
      std::lock_guard lock(shared->mutex);
      shared->answers[i] = std::move(answer);
      shared->missing[i] = missing;
      shared->changed.notify_all();
    });
    if (started) {
      threads.push_back(std::move(*started));
    } else {
      shared->answers[i] = fail(started.error());
    }
  }
  std::vector<std::optional<Result<ManifestResult>>> out;
  {
    std::unique_lock lock(shared->mutex);
    std::optional<std::chrono::steady_clock::time_point> graceEnds;
    for (;;) {
      const auto& answers = shared->answers;
      if (std::all_of(answers.begin(), answers.end(),
                      [](const auto& a) { return a.has_value(); })) {
        break;
      }
      if (!graceEnds && std::any_of(answers.begin(), answers.end(),
                                    [](const auto& a) { return a && a->has_value(); })) {
        graceEnds = std::chrono::steady_clock::now() + kOtherHostsGrace;
      }
      if (graceEnds && std::chrono::steady_clock::now() >= *graceEnds) break;
      if (ctx.err()) break;
      // The context has no way to wake this wait: a short one notices it.
      shared->changed.wait_for(lock, std::chrono::milliseconds(50));
    }
    out = shared->answers;
    missing = shared->missing;
  }
  asking.cancel();
  for (std::thread& t : threads) t.join();
  return out;
}

}  // namespace

Result<Updater> newUpdater(const std::string& root, const BuildSettings& settings,
                           std::shared_ptr<HttpClient> client) {
  auto source = releaseSource(settings);
  if (!source) return fail(source.error());
  if (Error e = makeDirs(root)) return fail(e);

  Updater u;
  u.Source = std::move(*source);
  u.Net.Pacer = std::make_shared<RatePacer>();
  u.Net.Client =
      std::make_shared<PacedClient>(client ? std::move(client) : newHttpClient(), u.Net.Pacer);
  u.Net.Hosts = std::make_shared<HostPool>();
  u.Layout = InstallLayout(root);
  u.Probe = probeGame;
  return u;
}

Result<ManifestResult> Updater::fetchManifest(const Context& parent) const {
  Context ctx = parent.withTimeout(manifestDeadline);
  struct CancelOnReturn {
    const Context& ctx;
    ~CancelOnReturn() { ctx.cancel(); }
  } cancelOnReturn{ctx};

  Reports.notify({Phase::checking, 0, 0, 0});
  const std::vector<std::string> urls = Source.manifestURLs();
  HostPool* const hosts = Net.Hosts.get();
  // A new run: every host gets its chance again.
  if (hosts) hosts->reset(urls);
  Result<ManifestResult> chosen = fail("no manifest");
  if (urls.size() == 1) {
    chosen = fetchFrom(Source, *Net.Client, ctx, urls[0]);
  } else {
    std::vector<char> missing;
    auto answers = fetchAll(Source, *Net.Client, ctx, urls, missing);
    if (Error e = parent.err()) return fail(e);
    const ManifestResult* newest = nullptr;
    for (const auto& a : answers) {
      if (a && *a && (!newest || (*a)->release.Generation > newest->release.Generation)) {
        newest = &**a;
      }
    }
    // `said` is the error `what` repeats, if any.
    auto log = [&](const std::string& url, const std::string& what, const Error& said = Error()) {
      if (Log) {
        Log(Error("manifest host " + hostName(url) + " " + what)
                .quoting(hostName(url))
                .repeating(said));
      }
    };
    std::string names;
    for (size_t i = 0; i < urls.size(); ++i) {
      names += (i ? ", " : "") + hostName(urls[i]);
      const auto& a = answers[i];
      if (!a) {
        if (hosts) hosts->demote(urls[i]);
        if (newest) log(urls[i], "did not answer in time; tried last for files");
      } else if (!*a && missing[i]) {
        // Only this folder is no place for files; the host's others are.
        if (hosts) hosts->drop(urls[i]);
        if (newest) log(urls[i], "has no manifest there: " + a->error().message());
      } else if (!*a) {
        if (hosts) (void)hosts->setAside(urls[i], a->error());
        if (newest) log(urls[i], "set aside: " + a->error().message(), a->error());
      } else if ((*a)->release.Generation < newest->release.Generation) {
        // Behind the newest copy, as a host is for a while after an upload:
        // not an attack, and the rollback rule below is unchanged.
        if (hosts) hosts->demote(urls[i]);
        log(urls[i], "lags: generation " + std::to_string((*a)->release.Generation) +
                         ", another host has " + std::to_string(newest->release.Generation));
      }
    }
    if (newest) {
      chosen = *newest;
    } else {
      // The channel's own host speaks for all, and every host is named.
      Error first = answers[0] ? answers[0]->error() : ctx.err();
      if (!first) first = Error("manifest host did not answer");
      chosen = fail(first.annotated(" (hosts tried: " + names + ")").quoting(names));
    }
  }
  if (!chosen) return fail(chosen.error());
  ManifestResult out = std::move(*chosen);
  if (out.release.Generation < state().Generation) return fail("release downgrade rejected");
  InstallState s = state();
  if (s.Generation < out.release.Generation) {
    s.Generation = out.release.Generation;
    if (Error e = writeState(s)) return fail(e);
  }
  return out;
}

}  // namespace tarro
