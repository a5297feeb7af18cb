// The screen rendered to a PNG file: the publisher's preview and any state
// a test or the README wants to show.
#include <windows.h>

#include "draw/background.h"
#include "draw/canvas.h"
#include "draw/dib.h"
#include "draw/png.h"
#include "draw/text_caches.h"
#include "platform/fs.h"
#include "screen/compose.h"
#include "screen/preview.h"
#include "update/install/store.h"

namespace tarro {

Error previewPNG(const std::string& path) {
  ScreenInput input;
  input.clock.animation = previewAnimationSeconds;
  return renderPNG(path, 980, 620, previewState(), input);
}

Error renderPNG(const std::string& path, int w, int h, const uiState& state,
                const ScreenInput& input, FrameRecord* record, Background* background) {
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
  Background own;
  Background& art = background ? *background : own;
  art.load(w, h);
  auto buffer = newDIB(w, h);
  if (!buffer) return Error("preview bitmap failed");
  {
    std::lock_guard lock(uiMutex);
    sharedState = state;
  }
  FrameRecord scratch;
  TextCaches cache;
  render(*buffer, art.buffer(), cache, true, state, input, record ? *record : scratch);
  GdiFlush();
  const std::string png = encodePNG(imageOf(*buffer));
  if (png.empty()) return Error("preview image encoding failed");
  // Written beside the target and moved over it whole, so a failure never
  // leaves a truncated image in place of the previous one. A publisher puts
  // the picture where others read it: the file gets the folder's usual access.
  Error e = atomicBytes(path, png, NewFileAccess::folderDefault);
  // The temporary file's name means nothing to the user: the error names theirs.
  if (e && e.systemCode()) return Error::fromSystem("write", e.systemCode(), path);
  if (e) return Error("cannot write " + path + ": " + e.message()).quoting(path).repeating(e);
  return {};
}

}  // namespace tarro
