// The path rule for files inside a version folder. A path it accepts must
// stay inside the folder on either system and never name a Windows device.
#include <algorithm>

#include "fuzz_support.h"

using namespace tarro;

namespace {

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// Windows drops trailing spaces and dots before it looks a name up, and a
// device name is matched on the part before the first dot.
bool windowsDevice(std::string_view segment) {
  std::string stem = upper(segment.substr(0, segment.find('.')));
  while (!stem.empty() && (stem.back() == ' ' || stem.back() == '.')) stem.pop_back();
  for (const char* d : {"CON", "PRN", "AUX", "NUL"}) {
    if (stem == d) return true;
  }
  return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) &&
         stem[3] >= '0' && stem[3] <= '9';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view path = fuzz::text(data, size);
  if (!safePath(path)) return 0;

  fuzz::require(!path.empty() && path.size() <= 200, "1 to 200 bytes");
  fuzz::require(path.find_first_of("\\:%") == std::string_view::npos,
                "no backslash, drive colon or escape");
  fuzz::require(path.front() != '/', "relative");
  size_t start = 0;
  for (;;) {
    size_t end = path.find('/', start);
    std::string_view segment = path.substr(start, end - start);
    fuzz::require(!segment.empty() && segment != "." && segment != "..", "every segment names");
    fuzz::require(segment.back() != ' ' && segment.back() != '.',
                  "no segment Windows would trim into another name");
    fuzz::require(!windowsDevice(segment), "no segment is a device");
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  // Joined below a folder and normalised the way both systems read it, the
  // path is still below that folder.
  for (const char* root : {"/install/versions/id", "C:/install/versions/id"}) {
    std::filesystem::path base(root);
    std::filesystem::path joined = (base / std::string(path)).lexically_normal();
    auto [b, j] = std::mismatch(base.begin(), base.end(), joined.begin(), joined.end());
    fuzz::require(b == base.end() && j != joined.end(), "stays inside the version folder");
  }
  return 0;
}
