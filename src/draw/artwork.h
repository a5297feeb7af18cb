#pragma once
// The embedded artwork: the backdrop (seasonal in autumn) and the logo,
// decoded once per process, and the background buffer for the client size.
#include <chrono>
#include <thread>

#include "draw/image.h"

namespace tarro {

class dib;

// 1 October to 7 November inclusive.
bool hollowSeason(int month, int day);
// The same, read in the local time zone.
bool hollowSeason(std::chrono::system_clock::time_point time);

// Decodes the artwork at most once per process (later calls return at once).
void decodeArt();
// Starts decodeArt on another thread, so a window can do its other start-up
// work meanwhile; a later decodeArt waits for it. Destruction waits too, so
// the decode never outlives the caller's scope.
class ArtPrefetch {
 public:
  ArtPrefetch();
  ~ArtPrefetch();
  ArtPrefetch(const ArtPrefetch&) = delete;
  ArtPrefetch& operator=(const ArtPrefetch&) = delete;

 private:
  std::thread worker_;
};

// The decoded pictures; null when missing or broken.
const Image* backdropArt();
const Image* logoArt();

// Windows-only from here.

// Starts building the background for a w x h client on another thread, so
// that the window's first layout finds it ready; a loadBase of that size
// takes it over, one of another size (or releaseArtBuffer) waits for it and
// drops it.
void prepareBase(int w, int h);
// Makes artBuffer match a w x h client; a size below 1, or an unchanged
// size, leaves it alone; a failed DIB keeps the previous one.
void loadBase(int w, int h);
// The current background, or null before the first successful loadBase.
const dib* artBuffer();
// Frees artBuffer (at the end of the window or the preview).
void releaseArtBuffer();

}  // namespace tarro
