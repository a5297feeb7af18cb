// The Updater's operations, each handing its room the parts it uses.
#include "update/updater.h"

#include "update/transfer/download.h"

namespace tarro {

Result<VerifiedBuild> Updater::checkedVersion(std::string_view identity,
                                              const BuildCheck& check) const {
  // The tarro:: is needed: inside the member the plain name finds the member itself, which hides
  // the free function and takes no Source or Layout.
  return tarro::checkedVersion(Source, Layout, identity, check);
}

Result<std::string> Updater::verifiedVersion(std::string_view identity,
                                             const BuildCheck& check) const {
  return tarro::verifiedVersion(Source, Layout, identity, check);
}

Result<VerifiedBuild> Updater::currentBuild(const Context& ctx) const {
  return tarro::currentBuild(Source, Layout, Reports, ctx);
}

Result<std::string> Updater::current() const {
  // Runs under the default Context(), so a caller with a context of its own has to call
  // currentBuild instead.
  auto build = currentBuild();
  if (!build) return fail(build.error());
  return build->entry;
}

std::string Updater::installedVersion() const { return tarro::installedVersion(Layout); }

Result<std::string> Updater::install(const Context& ctx, std::string_view manifest,
                                     const Release& release, const VerifiedBuild* verified,
                                     InstallStats* stats) const {
  // The fetcher is built afresh from Source, Net and Log for this call. verified and stats default
  // to null in the class and are passed on as they are.
  return installRelease(fetcher(), Layout, Reports, Probe, ctx, manifest, release, verified, stats);
}

void Updater::cleanVersions(const Context& ctx) const { tarro::cleanVersions(Source, Layout, ctx); }

Error Updater::download(const Context& ctx, const std::string& destination, int64_t before,
                        int64_t total, const Asset& asset) const {
  return tarro::download(fetcher(), Layout, Reports, ctx, destination, before, total, asset);
}

// play() runs this too and keeps just the error of the PlayEnd.
PlayEnd Updater::playSession() const { return tarro::playSession(Source, Layout, Reports, Limits); }

bool Updater::runningGame() const { return tarro::runningGame(Layout); }

}  // namespace tarro
