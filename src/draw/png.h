#pragma once
// PNG in and out (stb_image), portable.
#include <optional>
#include <string>
#include <string_view>

#include "draw/image.h"

namespace tarro {

// Any PNG to premultiplied RGBA; nothing when it does not decode.
std::optional<Image> decodePNG(std::string_view bytes);
// Opaque RGB PNG of an image's colour channels (alpha ignored); empty on failure.
std::string encodePNG(const Image& img);

}  // namespace tarro
