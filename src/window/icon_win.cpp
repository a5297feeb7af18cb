#include <windows.h>

#include "base/assets.h"
#include "window/icon.h"

namespace tarro {

void* nativeIcon() {
  std::string_view image = iconImage(embeddedAsset("icon.ico"));
  if (image.empty()) return nullptr;
  // The API takes a non-const pointer but only reads the bytes.
  auto* bytes = reinterpret_cast<PBYTE>(const_cast<char*>(image.data()));
  return CreateIconFromResourceEx(bytes, static_cast<DWORD>(image.size()), TRUE, 0x00030000, 32, 32,
                                  0);
}

}  // namespace tarro
