#include "app/window_start.h"

#include "app/modes.h"
#include "platform/fs.h"
#include "update/install/store.h"
#include "window/window_size.h"
#ifdef _WIN32
#include "draw/win32_calls.h"
#endif

namespace tarro {

Result<WindowSession> startWindowSession(const BuildSettings& settings, bool decodeArtwork) {
  auto root = installRoot();
  if (!root) return fail(root.error());
  auto lock = instanceLock(*root);
  if (!lock) return fail(lock.error());
  std::unique_ptr<ArtPrefetch> art;
  if (decodeArtwork) {
    // The client size the window opens at on any work area large enough
    // for it, so a start at 125 or 150 % decodes its own background early.
    unsigned dpi = 96;
#ifdef _WIN32
    dpi = systemDpi();
#endif
    const WindowPlacement at = windowPlacement(dpi, ScreenRect{}, nullptr);
    art = std::make_unique<ArtPrefetch>(at.clientWidth, at.clientHeight);
  }
  auto updater = newUpdater(*root, settings);
  if (!updater) return fail(updater.error());
  // Rewritten only when it differs, so a normal start writes nothing.
  const std::string notice = joinPath(*root, "LICENSE-runtime.txt");
  auto existing = readFile(notice);
  if (!existing || *existing != licenseNotice()) {
    (void)atomicBytes(notice, licenseNotice());
  }
  return WindowSession{std::move(*lock), std::move(*updater), std::move(art)};
}

}  // namespace tarro
