// Stand-ins for modes whose real code is not part of this build yet. This
// file is linked from its own library after tm_core, so a real definition
// anywhere in tm_core always wins and this one is never pulled in; delete a
// stand-in once its mode exists.
#include "app/modes.h"

namespace tarro {

[[gnu::weak]] Error generateKey(const std::string&) {
  return Error("generate-key is not available in this build");
}

[[gnu::weak]] Error signRelease(const std::string&, const std::string&, const std::string&) {
  return Error("sign is not available in this build");
}

[[gnu::weak]] Error applySelf(int64_t, const std::string&, const BuildSettings&) {
  return Error("apply-self is not available in this build");
}

#ifdef _WIN32
[[gnu::weak]] Error runWindowMode(const BuildSettings&) {
  return Error("the launcher window is not available in this build");
}

[[gnu::weak]] Error renderPreview(const std::string&) {
  return Error("preview is not available in this build");
}
#endif

}  // namespace tarro
