// Building the Updater from the build settings, and the first step of every
// check: the signed manifest, verified, never older than one already taken.
#include <chrono>

#include "platform/fs.h"
#include "update/run/probe.h"
#include "update/updater.h"

namespace tarro {

namespace {

constexpr auto kManifestDeadline = std::chrono::seconds(20);

}  // namespace

Result<Updater> newUpdater(const std::string& root, const BuildSettings& settings,
                           std::shared_ptr<HttpClient> client) {
  auto source = releaseSource(settings);
  if (!source) return fail(source.error());
  if (Error e = makeDirs(root)) return fail(e);

  Updater u;
  static_cast<ReleaseSource&>(u) = std::move(*source);
  u.Root = root;
  u.Client = client ? std::move(client) : newHttpClient();
  u.Probe = probeGame;
  return u;
}

Result<ManifestResult> Updater::fetchManifest(const Context& parent) const {
  Context ctx = parent.withTimeout(kManifestDeadline);
  struct CancelOnReturn {
    const Context& ctx;
    ~CancelOnReturn() { ctx.cancel(); }
  } cancelOnReturn{ctx};

  notify({"checking", 0, 0, 0});
  auto response = Client->get(ctx, URL);
  if (!response) return fail(response.error());
  if (response->status != 200) {
    return fail("manifest HTTP " + std::to_string(response->status));
  }
  ManifestResult out;
  auto bytes = readManifestBytes(*response->body);
  if (!bytes) return fail(bytes.error());
  out.bytes = std::move(*bytes);
  auto release = verify(out.bytes);
  if (!release) return fail(release.error());
  if (release->Generation < state().Generation) return fail("release downgrade rejected");
  InstallState s = state();
  if (s.Generation < release->Generation) {
    s.Generation = release->Generation;
    if (Error e = writeState(s)) return fail(e);
  }
  out.release = std::move(*release);
  return out;
}

}  // namespace tarro
