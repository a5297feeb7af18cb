#include <future>
#include <mutex>
#include <optional>
#include <system_error>

#include "draw/artwork.h"
#include "draw/dib.h"

namespace tarro {

namespace {

std::optional<dib> art;

// A background being built ahead of the first layout, and for what size.
std::mutex aheadMutex;
std::future<Image> ahead;
int aheadW = 0, aheadH = 0;

// The background built ahead when it is for w x h; empty otherwise. Either
// way nothing is left building.
Image takeAhead(int w, int h) {
  std::lock_guard lock(aheadMutex);
  if (!ahead.valid()) return {};
  Image built = ahead.get();
  if (aheadW != w || aheadH != h) return {};
  return built;
}

}  // namespace

void prepareBase(int w, int h) {
  if (w < 1 || h < 1) return;
  (void)takeAhead(0, 0);
  std::lock_guard lock(aheadMutex);
  try {
    ahead = std::async(std::launch::async, [w, h] {
      // The design size comes ready; any other is scaled from the backdrop.
      if (Image base = prescaledBase(w, h); !base.empty()) return base;
      decodeBackdrop();
      return composeBase(w, h, backdropArt(), logoFor(logoHeight(w)));
    });
    aheadW = w;
    aheadH = h;
  } catch (const std::system_error&) {
    // loadBase builds it then.
  }
}

void loadBase(int w, int h) {
  if (w < 1 || h < 1) return;
  if (art && art->w == w && art->h == h) return;
  Image base = takeAhead(w, h);
  if (base.empty()) base = prescaledBase(w, h);
  if (base.empty()) {
    decodeBackdrop();
    base = composeBase(w, h, backdropArt(), logoFor(logoHeight(w)));
  }
  std::optional<dib> fresh = newDIB(w, h);
  // Without a new buffer the old one stays: a picture of the old size beats
  // an empty frame.
  if (!fresh || base.w != w || base.h != h) return;
  const uint8_t* from = base.px.data();
  uint8_t* to = fresh->bits;
  for (size_t i = 0, n = size_t(w) * size_t(h); i < n; ++i, from += 4, to += 4) {
    to[0] = from[2];
    to[1] = from[1];
    to[2] = from[0];
    to[3] = 255;
  }
  art = std::move(fresh);
}

const dib* artBuffer() { return art ? &*art : nullptr; }

void releaseArtBuffer() {
  (void)takeAhead(0, 0);
  art.reset();
}

}  // namespace tarro
