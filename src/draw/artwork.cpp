#include "draw/artwork.h"

#include <ctime>
#include <mutex>
#include <optional>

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
    backdrop = decodeEmbedded("merund.png");
    // The seasonal picture is only decoded inside its weeks; if it is broken
    // the regular one stays.
    if (hollowSeason(std::chrono::system_clock::now())) {
      if (auto seasonal = decodeEmbedded("hollow.png")) backdrop = std::move(seasonal);
    }
    logo = decodeEmbedded("logo.png");
  });
}

const Image* backdropArt() { return backdrop ? &*backdrop : nullptr; }
const Image* logoArt() { return logo ? &*logo : nullptr; }

}  // namespace tarro
