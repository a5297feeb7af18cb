#include <system_error>

#include "draw/artwork.h"
#include "draw/background.h"

namespace tarro {

Background::~Background() { (void)takeAhead(0, 0); }

Image Background::takeAhead(int w, int h) {
  std::lock_guard lock(aheadMutex_);
  if (!ahead_.valid()) return {};
  Image built = ahead_.get();
  if (aheadW_ != w || aheadH_ != h) return {};
  return built;
}

void Background::prepare(int w, int h) {
  if (w < 1 || h < 1) return;
  (void)takeAhead(0, 0);
  std::lock_guard lock(aheadMutex_);
  try {
    ahead_ = std::async(std::launch::async, [w, h] {
      // The design size comes ready; any other is scaled from the backdrop.
      if (Image base = prescaledBase(w, h); !base.empty()) return base;
      decodeBackdrop();
      return composeBase(w, h, backdropArt(), logoFor(logoHeight(w)));
    });
    aheadW_ = w;
    aheadH_ = h;
  } catch (const std::system_error&) {
    // load builds it then.
  }
}

void Background::load(int w, int h) {
  if (w < 1 || h < 1) return;
  if (art_ && art_->w == w && art_->h == h) return;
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
  art_ = std::move(fresh);
}

void Background::release() {
  (void)takeAhead(0, 0);
  art_.reset();
}

}  // namespace tarro
