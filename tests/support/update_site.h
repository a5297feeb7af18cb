#pragma once
// The end-to-end tests of the update engine all meet a real Updater the same
// way: a release site in the test folder, the release server that serves it
// over loopback HTTP, and an Updater of the test build's settings reading
// that site's manifest into an install root of the test's choosing.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "base/context.h"
#include "base/error.h"
#include "support/release_fixture.h"
#include "support/release_server.h"
#include "support/temp_dir.h"
#include "update/updater.h"

namespace tarro::test {

inline const std::string kManifestPath = "/launcher/stable.json";

class UpdateSiteTest : public ::testing::Test {
 protected:
  // Serves an empty site from the test folder.
  void startSite();
  // startSite, and `u` an Updater of the site installing to `installRoot`
  // (`root`). Call with ASSERT_NO_FATAL_FAILURE: it stops when no Updater
  // can be made.
  void startUpdater(std::string installRoot);
  // Another Updater of the site, for the install root `installRoot`; an
  // empty one (and a failed expectation) when it cannot be made.
  Updater updaterFor(const std::string& installRoot) const;

  // Replaces what the server publishes with this release (its envelope, or
  // `envelope` instead).
  void publish(const ReleaseFixture& f, std::optional<std::string> envelope = std::nullopt);

  // One update by `updater`: the manifest fetched, then installed.
  static Result<std::string> update(const Updater& updater, const Context& ctx = Context());
  Result<std::string> update(const Context& ctx = Context()) const { return update(u, ctx); }

  TempDir tmp;
  std::filesystem::path site;
  std::unique_ptr<ReleaseServer> server;
  std::string root;
  Updater u;
};

}  // namespace tarro::test
