#pragma once
// Portable picture maths for the backdrop: RGBA images with premultiplied
// alpha, resampling, the darkening grade, the cover crop and the logo
// composite. The Windows side only copies the result into a DIB.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarro {

// 8-bit RGBA, premultiplied alpha, rows of 4*w bytes.
struct Image {
  int w = 0;
  int h = 0;
  std::vector<uint8_t> px;

  Image() = default;
  Image(int width, int height);
  uint8_t* at(int x, int y) { return px.data() + (size_t(y) * size_t(w) + size_t(x)) * 4; }
  const uint8_t* at(int x, int y) const {
    return px.data() + (size_t(y) * size_t(w) + size_t(x)) * 4;
  }
  bool empty() const { return w < 1 || h < 1; }
};

struct Region {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  friend bool operator==(const Region&, const Region&) = default;
};

double clamp01(double x);

// The region x0..x1, y0..y1 of src scaled to w x h: box filter when
// shrinking along either axis, bilinear otherwise; reads never leave the
// region. A size below 1, or nothing to read, gives an empty image.
Image resample(const Image& src, Region region, int w, int h);

// The part of an aw x ah picture that covers a w x h client with the same
// shape, centred.
Region coverCrop(int aw, int ah, int w, int h);

// Darkens toward (8, 11, 16): strongest at the left edge and from logical y
// 360 down, with the scale taken from the image width (w / 980).
void gradeBackdrop(Image& img);

// Source-over of premultiplied src at (x, y), clipped to dst.
void compositeOver(Image& dst, const Image& src, int x, int y);

// Height in pixels of the logo on a w-pixel-wide background.
int logoHeight(int w);

// The logo scaled to its height for base's width and composited at its place.
void addLogo(Image& base, const Image* logo);

// The finished background for a w x h client: the backdrop cover-cropped and
// scaled (a flat (11, 15, 20) without one), graded, with the logo on top.
Image composeBase(int w, int h, const Image* backdrop, const Image* logo);

// Straight-alpha RGBA (as decoders give it) to premultiplied, in place.
void premultiply(Image& img);

// An image as it is in memory, behind its width and height (32-bit little
// endian): premultiplied pixels survive exactly, which a PNG's straight alpha
// would not. decodeRaw gives nothing for bytes of any other length.
std::string encodeRaw(const Image& img);
std::optional<Image> decodeRaw(std::string_view bytes);

}  // namespace tarro
