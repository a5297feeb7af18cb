// Writes the scaled copies of the artwork that the launcher embeds, from the
// pictures embedded in this very build and with the launcher's own scaling:
// the logo at each height of prescaledLogoHeights (logo-<height>.rgba) and
// the backdrops' background at each of prescaledBaseSizes that it is
// embedded at (merund-980x620.png, hollow-980x620.png, ...). Run it after the artwork changes, then
// rebuild:
//   build/native/prescale_art assets
#include <cstdio>
#include <fstream>
#include <string>

#include "base/assets.h"
#include "draw/artwork.h"
#include "draw/image.h"
#include "draw/png.h"

namespace {

bool write(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out.flush() || bytes.empty()) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return false;
  }
  std::printf("%s\n", path.c_str());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: prescale_art <assets folder>\n");
    return 2;
  }
  const std::string folder = argv[1];
  auto logo = tarro::decodePNG(tarro::embeddedAsset("logo.png"));
  if (!logo) {
    std::fprintf(stderr, "the embedded logo does not decode\n");
    return 1;
  }
  for (int height : tarro::prescaledLogoHeights) {
    const int width = static_cast<int>(int64_t(logo->w) * height / logo->h);
    const tarro::Image scaled = tarro::resample(*logo, {0, 0, logo->w, logo->h}, width, height);
    if (!write(folder + "/" + tarro::prescaledLogoName(height), tarro::encodeRaw(scaled))) return 1;
  }
  for (bool hollow : {false, true}) {
    auto backdrop = tarro::decodePNG(tarro::embeddedAsset(hollow ? "hollow.png" : "merund.png"));
    if (!backdrop) {
      std::fprintf(stderr, "an embedded backdrop does not decode\n");
      return 1;
    }
    for (const tarro::BaseSize& size : tarro::prescaledBaseSizes) {
      const std::string name = tarro::prescaledBaseName(hollow, size.w, size.h);
      if (name.empty()) continue;
      const tarro::Image base = tarro::composeBase(size.w, size.h, &*backdrop, nullptr);
      if (!write(folder + "/" + name, tarro::encodePNG(base))) return 1;
    }
  }
  return 0;
}
