#include "draw/artwork.h"

#include <ctime>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "base/assets.h"
#include "draw/png.h"

namespace tarro {

namespace {

std::once_flag artOnce;
std::optional<Image> backdrop;
std::optional<Image> logo;

std::optional<Image> decodeEmbedded(std::string_view name) {
  std::string_view bytes = embeddedAsset(name);
  if (bytes.empty()) return std::nullopt;
  return decodePNG(bytes);
}

}  // namespace

bool hollowSeason(int month, int day) { return month == 10 || (month == 11 && day < 8); }

bool hollowSeason(std::chrono::system_clock::time_point time) {
  std::time_t t = std::chrono::system_clock::to_time_t(time);
  std::tm local{};
#ifdef _WIN32
  if (localtime_s(&local, &t) != 0) return false;
#else
  if (!localtime_r(&t, &local)) return false;
#endif
  return hollowSeason(local.tm_mon + 1, local.tm_mday);
}

void decodeArt() {
  std::call_once(artOnce, [] {
    // The pictures are independent, and decoding them is most of a cold
    // start: the logo decodes on a second core while this thread does the
    // backdrop. Without a thread it is decoded here afterwards.
    std::thread logoThread;
    try {
      logoThread = std::thread([] { logo = decodeEmbedded("logo.png"); });
    } catch (const std::system_error&) {
    }
    // Inside its weeks the seasonal picture is the backdrop; the regular one
    // is only decoded outside them or when the seasonal one is broken.
    if (hollowSeason(std::chrono::system_clock::now())) backdrop = decodeEmbedded("hollow.png");
    if (!backdrop) backdrop = decodeEmbedded("merund.png");
    if (logoThread.joinable()) {
      logoThread.join();
    } else {
      logo = decodeEmbedded("logo.png");
    }
  });
}

ArtPrefetch::ArtPrefetch() {
  try {
    worker_ = std::thread([] { decodeArt(); });
  } catch (const std::system_error&) {
    // The first loadBase decodes instead.
  }
}

ArtPrefetch::~ArtPrefetch() {
  if (worker_.joinable()) worker_.join();
}

const Image* backdropArt() { return backdrop ? &*backdrop : nullptr; }
const Image* logoArt() { return logo ? &*logo : nullptr; }

}  // namespace tarro
