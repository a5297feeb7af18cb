#pragma once
// Picking the window icon's image out of a multi-image .ico file.
#include <string_view>

namespace tarro {

// The image of the widest entry not above 64 pixels (256 counts as 0 in the
// file), the first on a tie; empty when there is none or the file is cut short.
std::string_view iconImage(std::string_view icoFile);

// Windows-only: the embedded icon as an HICON, null when unusable.
void* nativeIcon();

}  // namespace tarro
