// The rasteriser's polygon fill over whatever outlines and buffer sizes the
// input describes: no crash, no write outside the buffer, and with a clip
// nothing painted where the clip does not reach.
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
  const int w = in.byte() % 40, h = in.byte() % 40;  // from 0: an empty buffer is a case too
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

  // The pixels sit between two guard bands that must come out untouched.
  const size_t bytes = size_t(w) * size_t(h) * 4;
  std::vector<uint8_t> buffer(bytes + 2 * guardBytes, guardByte);
  uint8_t* pixels = buffer.data() + guardBytes;
  for (size_t i = 0; i < bytes; ++i) pixels[i] = (i % 4 == 3) ? 255 : 0;
  const std::vector<uint8_t> before(buffer);

  fillOutlines({w && h ? pixels : nullptr, w, h}, shape, paint, clip);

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
