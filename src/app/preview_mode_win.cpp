// The preview mode: the launcher screen in its sample state, to a PNG file.
#include "app/modes.h"
#include "screen/preview.h"
#include "screen/screen_input.h"

namespace tarro {

Error renderPreview(const std::string& path, const BuildSettings& settings) {
  // The footer's web link and the dock's launcher version come from the build.
  setScreenSettings(settings);
  return previewPNG(path);
}

}  // namespace tarro
