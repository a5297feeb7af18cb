#include "app/window_start.h"

#include "app/modes.h"
#include "platform/fs.h"
#include "ui/settings.h"
#include "update/install/store.h"
#include "window/window_size.h"
#ifdef _WIN32
#include "draw/win32_calls.h"
#endif

namespace tarro {

Result<std::optional<WindowSession>> startWindowSession(const BuildSettings& settings,
                                                        bool decodeArtwork) {
  auto root = installRoot();
  if (!root) return fail(root.error());
  auto lock = instanceLock(*root);
  if (!lock) {
    // As programs answer a second start: the window the player already
    // has comes to the front instead of a refusal nobody sees.
    if (lockHeldElsewhere(lock.error()) && askHolderToShow(*root)) {
      return std::optional<WindowSession>();
    }
    return fail(lock.error());
  }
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
  // The player's channel, when the build still names it; otherwise the
  // build's own.
  auto updater = newUpdater(*root, settings, nullptr, readSettings(*root).Channel);
  if (!updater) return fail(updater.error());
  // Rewritten only when it differs, so a normal start writes nothing.
  const std::string notice = joinPath(*root, "LICENSE-runtime.txt");
  auto existing = readFile(notice);
  if (!existing || *existing != licenseNotice()) {
    (void)atomicBytes(notice, licenseNotice());
  }
  return std::optional<WindowSession>(
      WindowSession{std::move(*lock), std::move(*updater), std::move(art)});
}

}  // namespace tarro
