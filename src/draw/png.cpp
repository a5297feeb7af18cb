#include "draw/png.h"

#include <climits>
#include <cstring>

// One private copy of each stb implementation: static, so another file that
// embeds its own copy cannot clash at link time.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#endif
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace tarro {

std::optional<Image> decodePNG(std::string_view bytes) {
  if (bytes.empty() || bytes.size() > size_t(INT_MAX)) return std::nullopt;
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
