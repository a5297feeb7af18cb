#include "draw/artwork.h"

#include <algorithm>
#include <ctime>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "base/assets.h"
#include "base/calendar.h"
#include "draw/png.h"

namespace tarro {

namespace {

// Process-wide by design: the embedded pictures are decoded at most once per
// process and never change after, so every window, picture and thread of the
// process shares them. Only the scaled logos are added to later, under their
// lock.
std::once_flag backdropOnce;
std::once_flag logoOnce;
std::optional<Image> backdrop;
std::optional<Image> logo;

constexpr size_t kBaseSizes = std::size(prescaledBaseSizes);
std::once_flag baseOnce[kBaseSizes];
std::optional<Image> designBase[kBaseSizes];
std::mutex baseMutex;

std::mutex scaledMutex;
std::map<int, std::optional<Image>> scaledLogos;

std::optional<Image> decodeEmbedded(std::string_view name) {
  std::string_view bytes = embeddedAsset(name);
  if (bytes.empty()) return std::nullopt;
  return decodePNG(bytes);
}

void decodeLogo() {
  std::call_once(logoOnce, [] { logo = decodeEmbedded("logo.png"); });
}

}  // namespace

bool hollowSeason(int month, int day) { return month == 10 || (month == 11 && day < 8); }

bool hollowSeason(std::chrono::system_clock::time_point time) {
  std::tm local{};
  if (!localTime(time, local)) return false;
  return hollowSeason(local.tm_mon + 1, local.tm_mday);
}

void decodeBackdrop() {
  std::call_once(backdropOnce, [] {
    // Inside its weeks the seasonal picture is the backdrop; the regular one
    // is only decoded outside them or when the seasonal one is broken.
    if (hollowSeason(std::chrono::system_clock::now())) backdrop = decodeEmbedded("hollow.png");
    if (!backdrop) backdrop = decodeEmbedded("merund.png");
  });
}

void decodeArt() {
  // The pictures are independent: the logo decodes on a second core while
  // this thread does the backdrop. Without a thread it is decoded here
  // afterwards.
  std::thread logoThread;
  try {
    logoThread = std::thread(decodeLogo);
  } catch (const std::system_error&) {
  }
  decodeBackdrop();
  if (logoThread.joinable()) {
    logoThread.join();
  } else {
    decodeLogo();
  }
}

namespace {

// The place of w x h among the embedded sizes, or kBaseSizes.
size_t baseSizeIndex(int w, int h) {
  auto it = std::ranges::find_if(prescaledBaseSizes,
                                 [&](const BaseSize& s) { return s.w == w && s.h == h; });
  return static_cast<size_t>(it - std::begin(prescaledBaseSizes));
}

// The seasonal choice is made here as for the backdrop; without a copy for
// the season the backdrop is decoded and scaled as before.
void decodeDesignBase(size_t i) {
  if (i >= kBaseSizes) return;
  std::call_once(baseOnce[i], [i] {
    const BaseSize& size = prescaledBaseSizes[i];
    const std::string name =
        prescaledBaseName(hollowSeason(std::chrono::system_clock::now()), size.w, size.h);
    if (!name.empty()) designBase[i] = decodeEmbedded(name);
  });
}

}  // namespace

ArtPrefetch::ArtPrefetch(int w, int h) {
  const size_t i = baseSizeIndex(w, h);
  if (i >= kBaseSizes) return;
  try {
    worker_ = std::thread(decodeDesignBase, i);
  } catch (const std::system_error&) {
    // The first background load decodes instead.
  }
}

ArtPrefetch::~ArtPrefetch() {
  if (worker_.joinable()) worker_.join();
}

std::string prescaledLogoName(int height) { return "logo-" + std::to_string(height) + ".rgba"; }

std::string prescaledBaseName(bool hollow, int w, int h) {
  if (baseSizeIndex(w, h) >= kBaseSizes || (hollow && w != prescaledBaseW)) return "";
  return std::string(hollow ? "hollow" : "merund") + "-" + std::to_string(w) + "x" +
         std::to_string(h) + ".png";
}

Image prescaledBase(int w, int h) {
  const size_t i = baseSizeIndex(w, h);
  if (i >= kBaseSizes) return {};
  decodeDesignBase(i);
  // The first call takes the decoded copy over rather than keeping a second
  // window-sized picture for the rest of the run: the window's background
  // is made from it once, and a later return to this size decodes again.
  std::optional<Image> copy;
  {
    std::lock_guard lock(baseMutex);
    copy.swap(designBase[i]);
  }
  if (!copy) {
    const std::string name =
        prescaledBaseName(hollowSeason(std::chrono::system_clock::now()), w, h);
    if (!name.empty()) copy = decodeEmbedded(name);
  }
  if (!copy || copy->w != w || copy->h != h) return {};
  Image base = std::move(*copy);
  addLogo(base, logoFor(logoHeight(w)));
  return base;
}

const Image* logoFor(int height) {
  {
    std::lock_guard lock(scaledMutex);
    auto it = scaledLogos.find(height);
    if (it == scaledLogos.end()) {
      std::optional<Image> copy;
      if (std::ranges::find(prescaledLogoHeights, height) != std::end(prescaledLogoHeights)) {
        copy = decodeRaw(embeddedAsset(prescaledLogoName(height)));
      }
      it = scaledLogos.emplace(height, std::move(copy)).first;
    }
    if (it->second && it->second->h == height) return &*it->second;
  }
  decodeLogo();
  return logoArt();
}

const Image* backdropArt() { return backdrop ? &*backdrop : nullptr; }
const Image* logoArt() { return logo ? &*logo : nullptr; }

}  // namespace tarro
