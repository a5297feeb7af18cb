// release.json inside a version folder, read the two ways the launcher reads
// it: fully verified before a build is started, and only decoded for the
// version text shown in the dock. Neither may take a damaged file for a
// verified build.
#include "fuzz_support.h"
#include "update/install/store.h"

using namespace tarro;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fuzz::ScratchDir root;
  // The identity of a release that no input can produce: the folder is
  // never a verified build, whatever its release.json says.
  static const std::string identity(64, 'a');
  static const Updater updater = [] {
    Updater u = fuzz::verifyingUpdater();
    u.Root = root.path().string();
    fuzz::require(!u.writeState(InstallState{identity, "", 1, ""}), "state written");
    std::filesystem::create_directories(u.versionDir(identity));
    return u;
  }();
  fuzz::putFile(updater.versionDir(identity) + "/release.json", fuzz::text(data, size));

  auto entry = updater.verifiedVersion(identity);
  fuzz::require(!entry.has_value(), "a folder is verified only by its own release");
  fuzz::require(!entry.error().message().empty(), "a refusal says why");
  (void)updater.installedVersion();
  return 0;
}
