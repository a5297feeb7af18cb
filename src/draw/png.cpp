#include "draw/png.h"

#include <zlib.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

// The reference decoder for every other kind of PNG, and the writer.
#include "draw/stb_private.h"

namespace tarro {

namespace {

uint32_t bigEndian(const unsigned char* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// (a + b - c) nearest of a, b, c; ties in that order.
uint8_t paeth(int a, int b, int c) {
  const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return uint8_t(a);
  return uint8_t(pb <= pc ? b : c);
}

// The launcher's own artwork is 8-bit RGB or RGBA without interlacing; for
// those zlib inflates the rows in about half the time of stb's decoder,
// which matters on the way to the first frame. Nothing for any other kind
// of PNG, or for anything wrong with this one: stb then decides.
std::optional<Image> decodePlainPNG(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  if (n < 8 || std::memcmp(p, "\x89PNG\r\n\x1a\n", 8) != 0) return std::nullopt;
  uint32_t w = 0, h = 0;
  size_t channels = 0;
  std::vector<uint8_t> rows;  // each row: its filter byte, then the filtered bytes
  z_stream z{};
  bool inflating = false, ended = false;
  struct Cleanup {
    z_stream& z;
    bool& on;
    ~Cleanup() {
      if (on) inflateEnd(&z);
    }
  } cleanup{z, inflating};
  for (size_t at = 8; at + 12 <= n && !ended;) {
    const uint32_t length = bigEndian(p + at);
    const unsigned char* type = p + at + 4;
    const unsigned char* data = p + at + 8;
    if (length > n - at - 12) return std::nullopt;
    if (std::memcmp(type, "IHDR", 4) == 0) {
      if (at != 8 || length != 13) return std::nullopt;
      w = bigEndian(data);
      h = bigEndian(data + 4);
      const uint8_t depth = data[8], colour = data[9];
      if (depth != 8 || (colour != 2 && colour != 6) || data[10] || data[11] || data[12]) {
        return std::nullopt;
      }
      // The same size bound as stb's.
      if (w < 1 || h < 1 || w > (1u << 24) || h > (1u << 24) || uint64_t(w) * h > (1u << 28)) {
        return std::nullopt;
      }
      channels = colour == 6 ? 4 : 3;
      rows.resize(size_t(h) * (1 + size_t(w) * channels));
      if (inflateInit(&z) != Z_OK) return std::nullopt;
      inflating = true;
      z.next_out = rows.data();
      z.avail_out = static_cast<uInt>(rows.size());
    } else if (std::memcmp(type, "IDAT", 4) == 0) {
      if (!inflating) return std::nullopt;
      z.next_in = const_cast<unsigned char*>(data);
      z.avail_in = length;
      const int rc = inflate(&z, Z_NO_FLUSH);
      if (rc == Z_STREAM_END) {
        ended = true;
      } else if (rc != Z_OK && !(rc == Z_BUF_ERROR && z.avail_in == 0)) {
        return std::nullopt;
      }
    } else if (std::memcmp(type, "IEND", 4) == 0) {
      break;
    } else if (!(type[0] & 0x20)) {
      return std::nullopt;  // a critical chunk this reader does not know (a palette, say)
    }
    at += 12 + size_t(length);
  }
  if (!ended || z.avail_out != 0) return std::nullopt;

  Image img(static_cast<int>(w), static_cast<int>(h));
  if (img.empty()) return std::nullopt;
  const size_t stride = size_t(w) * channels;
  std::vector<uint8_t> zero(stride, 0);
  const uint8_t* previous = zero.data();
  for (size_t y = 0; y < h; ++y) {
    uint8_t* row = rows.data() + y * (stride + 1);
    const uint8_t filter = row[0];
    uint8_t* cur = row + 1;
    switch (filter) {
      case 0:
        break;
      case 1:
        for (size_t i = channels; i < stride; ++i) cur[i] = uint8_t(cur[i] + cur[i - channels]);
        break;
      case 2:
        for (size_t i = 0; i < stride; ++i) cur[i] = uint8_t(cur[i] + previous[i]);
        break;
      case 3:
        for (size_t i = 0; i < stride; ++i) {
          const int left = i >= channels ? cur[i - channels] : 0;
          cur[i] = uint8_t(cur[i] + ((left + previous[i]) >> 1));
        }
        break;
      case 4:
        for (size_t i = 0; i < stride; ++i) {
          const int left = i >= channels ? cur[i - channels] : 0;
          const int upLeft = i >= channels ? previous[i - channels] : 0;
          cur[i] = uint8_t(cur[i] + paeth(left, previous[i], upLeft));
        }
        break;
      default:
        return std::nullopt;
    }
    uint8_t* out = img.px.data() + y * size_t(w) * 4;
    if (channels == 4) {
      std::memcpy(out, cur, stride);
    } else {
      for (size_t x = 0; x < w; ++x, out += 4) {
        out[0] = cur[3 * x];
        out[1] = cur[3 * x + 1];
        out[2] = cur[3 * x + 2];
        out[3] = 255;
      }
    }
    previous = cur;
  }
  return img;
}

}  // namespace

std::optional<Image> decodePNG(std::string_view bytes) {
  if (bytes.empty() || bytes.size() > size_t(INT_MAX)) return std::nullopt;
  if (auto plain = decodePlainPNG(bytes)) {
    premultiply(*plain);
    return plain;
  }
  int w = 0, h = 0, channels = 0;
  stbi_uc* data = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()),
                                        static_cast<int>(bytes.size()), &w, &h, &channels, 4);
  if (!data) return std::nullopt;
  Image img(w, h);
  if (img.empty()) {
    stbi_image_free(data);
    return std::nullopt;
  }
  std::memcpy(img.px.data(), data, img.px.size());
  stbi_image_free(data);
  premultiply(img);
  return img;
}

std::string encodePNG(const Image& img) {
  if (img.empty()) return {};
  std::vector<uint8_t> rgbRows(size_t(img.w) * size_t(img.h) * 3);
  for (size_t i = 0, o = 0; i < img.px.size(); i += 4, o += 3) {
    rgbRows[o] = img.px[i];
    rgbRows[o + 1] = img.px[i + 1];
    rgbRows[o + 2] = img.px[i + 2];
  }
  std::string out;
  auto sink = [](void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), size);
  };
  if (!stbi_write_png_to_func(sink, &out, img.w, img.h, 3, rgbRows.data(), img.w * 3)) return {};
  return out;
}

}  // namespace tarro
