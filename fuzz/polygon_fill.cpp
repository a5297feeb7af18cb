// The rasteriser's polygon fill over whatever outlines and buffer sizes the
// input describes: no crash, no write outside the buffer, with a clip
// nothing painted where the clip does not reach, and a fill limited to rows
// and columns (a frame composed again in pieces) writes exactly the
// unlimited fill's bytes inside the limit and nothing outside it.
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "draw/raster.h"
#include "fuzz_support.h"

using namespace tarro;

namespace {

constexpr uint8_t guardByte = 0xA5;
constexpr size_t guardBytes = 64;

// Reads the input front to back; past its end every read gives zero.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool more() const { return at_ < size_; }
  uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  // Mostly ordinary device coordinates, sometimes the values that break
  // careless arithmetic: huge, tiny, infinite, NaN, and raw doubles.
  double coordinate() {
    const uint8_t kind = byte();
    switch (kind % 16) {
      case 0:
        return std::numeric_limits<double>::quiet_NaN();
      case 1:
        return (kind & 16) ? std::numeric_limits<double>::infinity()
                           : -std::numeric_limits<double>::infinity();
      case 2:
        return (kind & 16) ? 1e300 : -1e300;
      case 3:
        return (kind & 16) ? 3e9 : -3e9;  // beyond the int range
      case 4: {
        double v = 0;
        uint8_t raw[sizeof v];
        for (uint8_t& b : raw) b = byte();
        std::memcpy(&v, raw, sizeof v);
        return v;
      }
      default: {
        const int whole = int(byte()) - 64;
        return whole + byte() / 256.0;
      }
    }
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

std::vector<Outline> outlines(Reader& in, int count) {
  std::vector<Outline> out(count);
  for (Outline& o : out) {
    const int points = in.byte() % 12;
    for (int i = 0; i < 2 * points; ++i) o.push_back(in.coordinate());
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in(data, size);
  // From 0 (an empty buffer is a case too) to several thousand pixels.
  const int w = in.byte() % 90, h = in.byte() % 90;
  const uint8_t flags = in.byte();
  Paint paint{0xFF000000u | (uint32_t(in.byte()) << 16) | 0xFF, 0x80FFFFFFu};
  if (flags & 1) paint.to = paint.from;
  paint.x0 = in.coordinate();
  paint.y0 = in.coordinate();
  paint.x1 = in.coordinate();
  paint.y1 = in.coordinate();
  const std::vector<Outline> shape = outlines(in, 1 + in.byte() % 3);
  const std::vector<Outline> clip =
      (flags & 2) ? outlines(in, 1 + in.byte() % 2) : std::vector<Outline>{};
  // The limit may reach past the buffer on any side, or be empty.
  auto edge = [&in] { return int(in.byte()) - 32; };
  const int limitX0 = edge(), limitY0 = edge(), limitX1 = edge(), limitY1 = edge();

  // The pixels sit between two guard bands that must come out untouched.
  const size_t bytes = size_t(w) * size_t(h) * 4;
  std::vector<uint8_t> buffer(bytes + 2 * guardBytes, guardByte);
  uint8_t* pixels = buffer.data() + guardBytes;
  // A backdrop that varies, so a blend over the wrong pixel shows.
  for (size_t i = 0; i < bytes; ++i) pixels[i] = (i % 4 == 3) ? 255 : uint8_t(i * 37 >> 2);
  const std::vector<uint8_t> before(buffer);

  std::vector<uint8_t> limited(buffer);
  PixelTarget part{w && h ? limited.data() + guardBytes : nullptr, w, h};
  part.limitX0 = limitX0, part.limitY0 = limitY0, part.limitX1 = limitX1, part.limitY1 = limitY1;
  fillOutlines(part, shape, paint, clip);
  fillOutlines({w && h ? pixels : nullptr, w, h}, shape, paint, clip);

  for (size_t i = 0; i < guardBytes; ++i) {
    fuzz::require(limited[i] == guardByte && limited[guardBytes + bytes + i] == guardByte,
                  "nothing written outside the buffer by a limited fill");
  }
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const size_t at = guardBytes + (size_t(y) * w + x) * 4;
      const bool inside = x >= limitX0 && x < limitX1 && y >= limitY0 && y < limitY1;
      const std::vector<uint8_t>& expected = inside ? buffer : before;
      fuzz::require(std::memcmp(&limited[at], &expected[at], 4) == 0,
                    inside ? "a limited fill writes the unlimited fill's bytes inside its limit"
                           : "a limited fill writes nothing outside its limit");
    }
  }

  for (size_t i = 0; i < guardBytes; ++i) {
    fuzz::require(buffer[i] == guardByte && buffer[guardBytes + bytes + i] == guardByte,
                  "nothing written outside the buffer");
  }
  if (!clip.empty()) {
    // Where the clip has no outline of three points, it covers nothing.
    bool anyClip = false;
    for (const Outline& o : clip) anyClip = anyClip || o.size() >= 6;
    if (!anyClip) fuzz::require(buffer == before, "an empty clip paints nothing");
  }
  return 0;
}
