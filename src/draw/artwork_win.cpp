#include <optional>

#include "draw/artwork.h"
#include "draw/dib.h"

namespace tarro {

namespace {

std::optional<dib> art;

}  // namespace

void loadBase(int w, int h) {
  if (w < 1 || h < 1) return;
  if (art && art->w == w && art->h == h) return;
  decodeArt();
  Image base = composeBase(w, h, backdropArt(), logoArt());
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

void releaseArtBuffer() { art.reset(); }

}  // namespace tarro
