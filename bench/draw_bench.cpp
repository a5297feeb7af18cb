// The drawing toolkit's costly steps beside a plain peer measured in the same
// run: the background at two client sizes against copying a buffer of that
// size (and, on Windows, a BitBlt of it), and one fit and one cached wrap
// against a single measurement of the same text.
//   draw_bench [repetitions, default 5]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/wide.h"
#include "draw/artwork.h"
#include "draw/image.h"
#include "draw/text_layout.h"
#ifdef _WIN32
#include <windows.h>

#include "draw/background.h"
#include "draw/dib.h"
#include "draw/painter.h"
#include "draw/text_caches.h"
#endif

namespace {

using Clock = std::chrono::steady_clock;

// Runs f `reps` times and returns the shortest run in milliseconds, since interruptions only ever
// add time. With no repetitions it would return 1e300, so callers pass at least 1. What f captures
// by reference lives on between runs, which is how a cache stays filled.
template <class F>
double bestMs(int reps, F&& f) {
  double best = 1e300;
  for (int i = 0; i < reps; ++i) {
    auto start = Clock::now();
    f();
    best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  return best;
}

// Both times must cover the same amount of work, one call or one buffer. The ratio is the cost in
// peers: 2 ms against 0.5 ms prints 4.00.
void row(const char* what, double ms, const char* peer, double peerMs) {
  std::printf("%-34s %10.4f ms   %-22s %9.4f ms   ratio %9.2f\n", what, ms, peer, peerMs,
              ms / peerMs);
}

const std::string kTitle =
    "Tarro Merund 1.4: the autumn festival returns with new quests, a rebuilt harbour and "
    "fixes for the northern pass";

}  // namespace

int main(int argc, char** argv) {
  using namespace tarro;
  // atoi turns text that is no number into 0; the floor of 1 keeps bestMs from returning its start
  // value.
  int reps = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

  auto start = Clock::now();
  // Decoding comes before the loop because composeBase is handed the backdrop and logo; it is
  // timed once, not as a best of several.
  decodeArt();
  std::printf("decodeArt (once): %.1f ms, backdrop %s, logo %s\n",
              std::chrono::duration<double, std::milli>(Clock::now() - start).count(),
              backdropArt() ? "yes" : "missing", logoArt() ? "yes" : "missing");

  for (auto [w, h] : {std::pair{980, 620}, std::pair{1960, 1240}}) {
    // Four bytes a pixel: 980x620 makes 2,430,400 bytes, and the second size, doubled on each
    // side, four times that. Filling both vectors here touches their memory before the copy is
    // timed.
    std::vector<uint8_t> a(size_t(w) * h * 4, 7), b(a.size());
    double copyMs = bestMs(reps * 4, [&] { std::memcpy(b.data(), a.data(), a.size()); });
    std::string label = std::to_string(w) + "x" + std::to_string(h);
    double composeMs = bestMs(reps, [&] { (void)composeBase(w, h, backdropArt(), logoArt()); });
    row(("composeBase " + label).c_str(), composeMs, "memcpy of the buffer", copyMs);
#ifdef _WIN32
    // Each run loads into a new Background, so nothing held by the object carries over; its
    // destruction is timed too.
    double buildMs = bestMs(reps, [&] {
      Background background;
      background.load(w, h);
    });
    row(("Background::load " + label).c_str(), buildMs, "memcpy of the buffer", copyMs);
    auto from = newDIB(w, h), to = newDIB(w, h);
    // Without both bitmaps only the BitBlt row is left out.
    if (from && to) {
      double bltMs = bestMs(reps * 4, [&] {
        BitBlt(static_cast<HDC>(to->dc), 0, 0, w, h, static_cast<HDC>(from->dc), 0, 0, SRCCOPY);
      });
      row(("Background::load " + label).c_str(), buildMs, "BitBlt of the buffer", bltMs);
    }
#endif
  }

#ifdef _WIN32
  auto buffer = newDIB(400, 100);
  if (!buffer) return std::fprintf(stderr, "no DIB\n"), 1;
  TextCaches cache;
  painter p = painterOn(*buffer, cache, 1.5);
  ts style{13, 600, false, 0};
  auto measure = [&] { (void)p.w(kTitle, style); };
  auto fit = [&] { (void)p.fit(kTitle, style, 180); };
  auto wrap = [&] { (void)p.wrap(kTitle, style, 180, 2); };
#else
  // A fixed 6.5 per code point stands for a font here, so these rows time the fitting and wrapping
  // logic rather than text drawing. A width of 180 holds 27 code points (175.5), not 28 (182).
  auto fake = [](std::string_view s) { return double(codePointCount(s)) * 6.5; };
  auto measure = [&] { (void)fake(kTitle); };
  auto fit = [&] { (void)fitText(kTitle, 180, fake); };
  WrapCache cache;
  auto wrap = [&] {
    // The key is built inside the timed call, so a hit costs that plus the lookup. The text,
    // style, width and line limit must match what wrapText is given, or a hit would return another
    // layout.
    WrapCache::Key key{kTitle, ts{13, 600, false, 0}, 180, 1.5, 2};
    if (!cache.find(key)) cache.store(key, wrapText(kTitle, 180, 2, fake));
  };
#endif
  wrap();  // fill the cache; the timed calls are hits
  // One call can be too short for the clock to resolve, so each run times 2000 and divides: 3 ms
  // for the loop is 0.0015 ms a call.
  int n = 2000;
  double oneMeasure = bestMs(reps,
                             [&] {
                               for (int i = 0; i < n; ++i) measure();
                             }) /
                      n;
  double oneFit = bestMs(reps,
                         [&] {
                           for (int i = 0; i < n; ++i) fit();
                         }) /
                  n;
  double oneWrap = bestMs(reps,
                          [&] {
                            for (int i = 0; i < n; ++i) wrap();
                          }) /
                   n;
  row("fit of a 113-character title", oneFit, "one measurement (w)", oneMeasure);
  row("cached wrap of the same title", oneWrap, "one measurement (w)", oneMeasure);

  std::string longTitle;
  while (longTitle.size() < 10000) longTitle += "Tarro news ";
  // The loop adds 11 characters at a time and stops at 10,010; this cuts the text to exactly
  // 10,000.
  longTitle.resize(10000);
#ifdef _WIN32
  double longMeasure = bestMs(reps, [&] { (void)p.w(longTitle, style); });
  double longFit = bestMs(reps, [&] { (void)p.fit(longTitle, style, 180); });
#else
  double longMeasure = bestMs(reps, [&] { (void)fake(longTitle); });
  double longFit = bestMs(reps, [&] { (void)fitText(longTitle, 180, fake); });
#endif
  // The width is still 180, so against the short title's row this shows how the cost of a fit
  // grows with text that will not fit anyway.
  row("fit of a 10,000-character title", longFit, "one measurement (w)", longMeasure);
}
