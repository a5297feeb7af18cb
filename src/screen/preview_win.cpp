// The screen rendered to a PNG file: the publisher's preview and any state
// a test or the README wants to show.
#include <windows.h>

#include "draw/artwork.h"
#include "draw/canvas.h"
#include "draw/dib.h"
#include "draw/png.h"
#include "platform/fs.h"
#include "screen/compose.h"
#include "screen/preview.h"
#include "update/store.h"

namespace tarro {

Error previewPNG(const std::string& path) {
  fixAnimationClock(1.25);
  return renderPNG(path, 980, 620, previewState());
}

Error renderPNG(const std::string& path, int w, int h, const uiState& state) {
  // A missing folder is the caller's mistake, reported as the system would
  // report opening the file there; the atomic writer would create it.
  const std::string dir = parentPath(path);
  if (!dir.empty()) {
    auto info = lookupPath(dir);
    if (!info) return info.error();
    if (info->kind != FileKind::directory && info->kind != FileKind::link) {
      return Error::fromSystem("CreateFileW", ERROR_PATH_NOT_FOUND, path);
    }
  }
  (void)startGdiplus();
  loadBase(w, h);
  auto buffer = newDIB(w, h);
  if (!buffer) return Error("preview bitmap failed");
  {
    std::lock_guard lock(uiMutex);
    sharedState = state;
  }
  render(buffer->dc, w, h, true);
  GdiFlush();
  Image image(w, h);
  const auto pixels = buffer->pixels();
  for (size_t i = 0; i + 3 < pixels.size(); i += 4) {
    image.px[i] = pixels[i + 2];
    image.px[i + 1] = pixels[i + 1];
    image.px[i + 2] = pixels[i];
    image.px[i + 3] = 255;
  }
  const std::string png = encodePNG(image);
  if (png.empty()) return Error("preview image encoding failed");
  // Written beside the target and moved over it whole, so a failure never
  // leaves a truncated image in place of the previous one.
  return atomicBytes(path, png);
}

}  // namespace tarro
