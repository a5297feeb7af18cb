// self-failed.json as the update run reads it before a self-update: a
// damaged record costs at most one more attempt, and only a record that
// names the release's launcher build holds that build back.
#include "fuzz_support.h"
#include "update/install/self_update.h"

using namespace tarro;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fuzz::ScratchDir root;
  static const std::string self = [] {
    std::string path = root.str("running launcher.exe");
    fuzz::putFile(path, "the running launcher");
    return path;
  }();
  static const InstallLayout layout(root.path().string());
  static const Release release = [] {
    Release r;
    r.Launcher.Path = "TarroMerundLauncher.exe";
    r.Launcher.SHA256 = std::string(64, 'c');
    r.Launcher.Size = 20;
    return r;
  }();
  std::string_view input = fuzz::text(data, size);
  fuzz::putFile(layout.selfFailedFile(), input);
  if (!selfUpdateDue(layout, release, self)) {
    fuzz::require(input.find(release.Launcher.SHA256) != std::string_view::npos,
                  "only a record naming the build holds it back");
  }
  return 0;
}
