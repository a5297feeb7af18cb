#pragma once
// The embedded artwork: the backdrop (seasonal in autumn) and the logo,
// decoded once per process, and the background buffer for the client size.
#include <chrono>
#include <string>
#include <thread>

#include "draw/image.h"

namespace tarro {

// 1 October to 7 November inclusive.
bool hollowSeason(int month, int day);
// The same, read in the local time zone.
bool hollowSeason(std::chrono::system_clock::time_point time);

// Decodes the artwork at most once per process (later calls return at once).
void decodeArt();
// The backdrop alone, at most once per process.
void decodeBackdrop();
// Starts decoding the background of a w x h client (prescaledBase) on
// another thread, so a window can do its other start-up work meanwhile; a
// later prescaledBase waits for it. Destruction waits too, so the decode
// never outlives the caller's scope. A size without an embedded copy
// decodes nothing here: its window decodes the backdrop itself.
class ArtPrefetch {
 public:
  explicit ArtPrefetch(int w = 980, int h = 620);
  ~ArtPrefetch();
  ArtPrefetch(const ArtPrefetch&) = delete;
  ArtPrefetch& operator=(const ArtPrefetch&) = delete;

 private:
  std::thread worker_;
};

// The decoded pictures; null when missing or broken.
const Image* backdropArt();
const Image* logoArt();

// The logo is drawn at one height per window size, a small fraction of its
// own, yet decoding it costs as much as the backdrop. For the heights of the
// common scales (100, 125, 150 and 200 %) the build embeds it already scaled
// by resample, as "logo-<height>.rgba" (encodeRaw), so the same pixels come
// without the decode.
inline constexpr int prescaledLogoHeights[] = {44, 55, 66, 88};
std::string prescaledLogoName(int height);
// The logo for a height: its scaled copy when one is embedded, else the
// decoded logo (decoded now if need be), which composeBase scales itself.
// Null when the logo is missing or broken.
const Image* logoFor(int height);

// The same for the background of the sizes a window has at its start: the
// design size (980 x 620) and its 125 and 150 % scales, the system scales
// most players have. The build embeds each as composeBase makes it without
// the logo, "<backdrop>-<w>x<h>.png" (merund or hollow), so a start decodes
// fewer pixels than the backdrop has and neither scales nor grades. The
// seasonal backdrop, shown five weeks a year, has the design size only.
inline constexpr int prescaledBaseW = 980, prescaledBaseH = 620;
struct BaseSize {
  int w = 0, h = 0;
};
inline constexpr BaseSize prescaledBaseSizes[] = {{980, 620}, {1225, 775}, {1470, 930}};
// The embedded copy's name, or empty when that backdrop has none of that size.
std::string prescaledBaseName(bool hollow, int w = prescaledBaseW, int h = prescaledBaseH);
// The finished background (logo included) for a w x h client from the
// embedded copy; empty for any other size or without a copy.
Image prescaledBase(int w, int h);

}  // namespace tarro
