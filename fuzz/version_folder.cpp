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
  static const ReleaseSource source = fuzz::verifyingSource();
  static const InstallLayout layout = [] {
    InstallLayout l(root.path().string());
    fuzz::require(!writeState(l, InstallState{identity, "", 1, ""}), "state written");
    std::filesystem::create_directories(l.versionDir(identity));
    return l;
  }();
  fuzz::putFile(InstallLayout::manifestIn(layout.versionDir(identity)), fuzz::text(data, size));

  auto entry = verifiedVersion(source, layout, identity);
  fuzz::require(!entry.has_value(), "a folder is verified only by its own release");
  fuzz::require(!entry.error().message().empty(), "a refusal says why");
  (void)installedVersion(layout);
  return 0;
}
