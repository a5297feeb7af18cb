#include "draw/image.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/cpus.h"

namespace tarro {

namespace {

constexpr double designWidth = 980;
constexpr uint8_t gradeTarget[3] = {8, 11, 16};
constexpr uint8_t flatFill[3] = {11, 15, 20};

// std::round clamped to a byte, without the library call per channel that
// made it most of a resample's time: halves round up, as std::round does for
// positive values (v - whole is exact here).
uint8_t roundByte(double v) {
  if (!(v > 0)) return 0;
  if (v >= 255) return 255;
  const int whole = static_cast<int>(v);
  return static_cast<uint8_t>(whole + (v - whole >= 0.5 ? 1 : 0));
}

// Source columns (or rows) a result column averages, before clamping to the region.
struct Span {
  int first, count;
};

std::vector<Span> boxSpans(int lo, int n, double step) {
  std::vector<Span> spans(n);
  for (int j = 0; j < n; ++j) {
    double f = lo + j * step;
    int a = static_cast<int>(f);
    int b = std::max(a + 1, static_cast<int>(std::ceil(f + step)));
    spans[j] = {a, b - a};
  }
  return spans;
}

// Runs f(first, end) over bands of rows on up to four cores. Rows never
// depend on each other, so the picture is the same however it is split; a
// band whose thread cannot start runs here.
template <class F>
void forRowBands(int rows, const F& f) {
  const int cores = static_cast<int>(std::clamp(usableCpuCount(), 1u, 4u));
  // Below this a thread costs more than it saves.
  constexpr int minRowsPerBand = 64;
  const int bands = std::clamp(rows / minRowsPerBand, 1, cores);
  std::vector<std::thread> helpers;
  for (int b = 1; b < bands; ++b) {
    const int first = rows * b / bands, end = rows * (b + 1) / bands;
    try {
      helpers.emplace_back(f, first, end);
    } catch (const std::system_error&) {
      f(first, end);
    }
  }
  f(0, rows / bands);
  for (std::thread& t : helpers) t.join();
}

}  // namespace

Image::Image(int width, int height) {
  if (width < 1 || height < 1) return;
  w = width;
  h = height;
  px.assign(size_t(w) * size_t(h) * 4, 0);
}

double clamp01(double x) { return std::max(0.0, std::min(1.0, x)); }

Image resample(const Image& src, Region r, int w, int h) {
  if (w < 1 || h < 1 || src.empty()) return Image();
  Image out(w, h);
  // A region reaching outside the picture is cut to it, so no read can stray.
  r.x0 = std::clamp(r.x0, 0, src.w);
  r.x1 = std::clamp(r.x1, 0, src.w);
  r.y0 = std::clamp(r.y0, 0, src.h);
  r.y1 = std::clamp(r.y1, 0, src.h);
  if (r.x1 <= r.x0 || r.y1 <= r.y0) return Image();
  double sx = double(r.x1 - r.x0) / w;
  double sy = double(r.y1 - r.y0) / h;
  auto col = [&](int x) { return std::clamp(x, r.x0, r.x1 - 1); };
  auto row = [&](int y) { return std::clamp(y, r.y0, r.y1 - 1); };

  if (sx > 1 || sy > 1) {
    // Footprints are a few pixels wide, so the clamped source offsets of
    // each column and row are listed once and summed as integers.
    auto offsets = [](const std::vector<Span>& spans, auto clampTo, size_t unit) {
      std::vector<std::vector<size_t>> out(spans.size());
      for (size_t j = 0; j < spans.size(); ++j) {
        for (int k = spans[j].first; k < spans[j].first + spans[j].count; ++k) {
          out[j].push_back(size_t(clampTo(k)) * unit);
        }
      }
      return out;
    };
    auto cols = offsets(boxSpans(r.x0, w, sx), col, 4);
    auto rows = offsets(boxSpans(r.y0, h, sy), row, size_t(src.w) * 4);
    forRowBands(h, [&](int first, int end) {
      for (int i = first; i < end; ++i) {
        uint8_t* o = out.at(0, i);
        for (int j = 0; j < w; ++j, o += 4) {
          uint32_t sum[4] = {0, 0, 0, 0};
          for (size_t y : rows[i]) {
            const uint8_t* line = src.px.data() + y;
            for (size_t x : cols[j]) {
              const uint8_t* p = line + x;
              sum[0] += p[0], sum[1] += p[1], sum[2] += p[2], sum[3] += p[3];
            }
          }
          // The mean rounded half up, in integers: the same as rounding the
          // quotient, without a floating-point round per channel.
          const uint32_t n = static_cast<uint32_t>(rows[i].size() * cols[j].size());
          for (int c = 0; c < 4; ++c) o[c] = static_cast<uint8_t>((2 * sum[c] + n) / (2 * n));
        }
      }
    });
    return out;
  }

  // Bilinear between pixel centres.
  struct Tap {
    int a, b;
    double t;
  };
  auto taps = [](int lo, int n, double step, auto clampTo) {
    std::vector<Tap> v(n);
    for (int j = 0; j < n; ++j) {
      double g = lo + j * step + 0.5 * step - 0.5;
      double base = std::floor(g);
      int X = static_cast<int>(base);
      v[j] = {clampTo(X), clampTo(X + 1), g - base};
    }
    return v;
  };
  std::vector<Tap> xs = taps(r.x0, w, sx, col);
  std::vector<Tap> ys = taps(r.y0, h, sy, row);
  forRowBands(h, [&](int first, int end) {
    for (int i = first; i < end; ++i) {
      const Tap& ty = ys[i];
      uint8_t* o = out.at(0, i);
      for (int j = 0; j < w; ++j, o += 4) {
        const Tap& tx = xs[j];
        const uint8_t* p00 = src.at(tx.a, ty.a);
        const uint8_t* p10 = src.at(tx.b, ty.a);
        const uint8_t* p01 = src.at(tx.a, ty.b);
        const uint8_t* p11 = src.at(tx.b, ty.b);
        for (int c = 0; c < 4; ++c) {
          double v = (p11[c] * tx.t + p01[c] * (1 - tx.t)) * ty.t +
                     (p10[c] * tx.t + p00[c] * (1 - tx.t)) * (1 - ty.t);
          o[c] = roundByte(v);
        }
      }
    }
  });
  return out;
}

Region coverCrop(int aw, int ah, int w, int h) {
  if (aw < 1 || ah < 1 || w < 1 || h < 1) return {0, 0, std::max(aw, 0), std::max(ah, 0)};
  // Cross-multiplied in 64 bits: exact where the float ratios could tie.
  if (int64_t(aw) * h > int64_t(w) * ah) {
    int cw = static_cast<int>(int64_t(ah) * w / h);
    int left = (aw - cw) / 2;
    return {left, 0, left + cw, ah};
  }
  int ch = static_cast<int>(int64_t(h) * aw / w);
  int top = (ah - ch) / 2;
  return {0, top, aw, top + ch};
}

void gradeBackdrop(Image& img) {
  if (img.empty()) return;
  double u = img.w / designWidth;
  std::vector<double> amount(img.w);
  for (int x = 0; x < img.w; ++x) {
    double c = double(x) / img.w;
    amount[x] = c < 0.45 ? (1 - c / 0.45) * 0.31 + 0.55 : (1 - c) * 0.4 / 0.55 + 0.15;
  }
  forRowBands(img.h, [&](int first, int end) {
    for (int y = first; y < end; ++y) {
      double v = clamp01((y / u - 360) / 260);
      uint8_t* p = img.at(0, y);
      for (int x = 0; x < img.w; ++x, p += 4) {
        for (int c = 0; c < 3; ++c) {
          double q = gradeTarget[c];
          double moved = p[c] + (q - p[c]) * amount[x];
          p[c] = static_cast<uint8_t>(std::clamp(moved + 0.95 * v * (q - moved), 0.0, 255.0));
        }
      }
    }
  });
}

void compositeOver(Image& dst, const Image& src, int x, int y) {
  int x0 = std::max(0, x), y0 = std::max(0, y);
  int x1 = std::min(dst.w, x + src.w), y1 = std::min(dst.h, y + src.h);
  for (int yy = y0; yy < y1; ++yy) {
    const uint8_t* s = src.at(x0 - x, yy - y);
    uint8_t* d = dst.at(x0, yy);
    for (int xx = x0; xx < x1; ++xx, s += 4, d += 4) {
      unsigned keep = 255 - s[3];
      for (int c = 0; c < 4; ++c) {
        d[c] = static_cast<uint8_t>(std::min(255u, s[c] + (d[c] * keep + 127) / 255));
      }
    }
  }
}

int logoHeight(int w) { return static_cast<int>(44 * (w / designWidth)); }

Image composeBase(int w, int h, const Image* backdrop, const Image* logo) {
  if (w < 1 || h < 1) return Image();
  Image base;
  if (backdrop && !backdrop->empty()) {
    base = resample(*backdrop, coverCrop(backdrop->w, backdrop->h, w, h), w, h);
  }
  if (base.empty()) {
    base = Image(w, h);
    for (size_t i = 0; i < base.px.size(); i += 4) {
      base.px[i] = flatFill[0];
      base.px[i + 1] = flatFill[1];
      base.px[i + 2] = flatFill[2];
      base.px[i + 3] = 255;
    }
  }
  gradeBackdrop(base);
  addLogo(base, logo);
  return base;
}

void addLogo(Image& base, const Image* logo) {
  if (!logo || logo->empty() || base.empty()) return;
  const int w = base.w;
  double u = w / designWidth;
  int lh = logoHeight(w);
  int lw = static_cast<int>(int64_t(logo->w) * lh / logo->h);
  Image scaled = resample(*logo, {0, 0, logo->w, logo->h}, lw, lh);
  if (!scaled.empty()) {
    compositeOver(base, scaled, static_cast<int>(32 * u), static_cast<int>(24 * u));
  }
}

void premultiply(Image& img) {
  for (size_t i = 0; i + 3 < img.px.size(); i += 4) {
    unsigned a = img.px[i + 3];
    if (a == 255) continue;
    for (int c = 0; c < 3; ++c)
      img.px[i + c] = static_cast<uint8_t>((img.px[i + c] * a + 127) / 255);
  }
}

std::string encodeRaw(const Image& img) {
  std::string out;
  for (int v : {img.w, img.h}) {
    for (int shift = 0; shift < 32; shift += 8)
      out += static_cast<char>((uint32_t(v) >> shift) & 0xFF);
  }
  out.append(reinterpret_cast<const char*>(img.px.data()), img.px.size());
  return out;
}

std::optional<Image> decodeRaw(std::string_view bytes) {
  if (bytes.size() < 8) return std::nullopt;
  auto word = [&bytes](size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(bytes[at + i]);
    return v;
  };
  const uint32_t w = word(0), h = word(4);
  if (w < 1 || h < 1 || w > 16384 || h > 16384 || bytes.size() - 8 != size_t(w) * h * 4) {
    return std::nullopt;
  }
  Image img(static_cast<int>(w), static_cast<int>(h));
  std::copy(bytes.begin() + 8, bytes.end(), img.px.begin());
  return img;
}

}  // namespace tarro
