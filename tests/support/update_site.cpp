#include "support/update_site.h"

namespace tarro::test {

namespace fs = std::filesystem;

void UpdateSiteTest::startSite() {
  site = tmp.path() / "site";
  fs::create_directories(site);
  server = std::make_unique<ReleaseServer>(site);
}

void UpdateSiteTest::startUpdater(std::string installRoot) {
  startSite();
  root = std::move(installRoot);
  auto made = newUpdater(root, testBuildSettings(server->url(kManifestPath)));
  ASSERT_TRUE(made.has_value()) << made.error().message();
  u = *made;
}

Updater UpdateSiteTest::updaterFor(const std::string& installRoot) const {
  auto made = newUpdater(installRoot, testBuildSettings(server->url(kManifestPath)));
  EXPECT_TRUE(made.has_value()) << made.error().message();
  return made.value_or(Updater{});
}

void UpdateSiteTest::publish(const ReleaseFixture& f, std::optional<std::string> envelope) {
  fs::remove_all(site / "launcher");
  f.writeTree(site, std::move(envelope));
}

Result<std::string> UpdateSiteTest::update(const Updater& updater, const Context& ctx) {
  auto m = updater.fetchManifest(ctx);
  if (!m) return fail(m.error());
  return updater.install(ctx, m->bytes, m->release);
}

}  // namespace tarro::test
