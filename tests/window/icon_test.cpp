#include "window/icon.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarro {
namespace {

struct Entry {
  int width;  // 256 is written as 0
  std::string image;
};

// An .ico file: header, directory, then the images in order.
std::string ico(const std::vector<Entry>& entries, size_t cut = 0) {
  auto put = [](std::string& out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  std::string head, images;
  put(head, 0, 2);
  put(head, 1, 2);
  put(head, static_cast<uint32_t>(entries.size()), 2);
  size_t offset = 6 + 16 * entries.size();
  for (const Entry& e : entries) {
    std::string dir(8, '\0');
    dir[0] = static_cast<char>(e.width == 256 ? 0 : e.width);
    put(dir, static_cast<uint32_t>(e.image.size()), 4);
    put(dir, static_cast<uint32_t>(offset + images.size()), 4);
    head += dir;
    images += e.image;
  }
  std::string out = head + images;
  return out.substr(0, out.size() - cut);
}

TEST(IconImage, PicksTheWidestUpTo64) {
  struct Case {
    const char* name;
    std::string file;
    std::string want;
  };
  const Case cases[] = {
      {"widest fitting", ico({{16, "a"}, {64, "bbb"}, {32, "cc"}, {0, "dddd"}}), "bbb"},
      {"first of equals", ico({{48, "first"}, {48, "second"}}), "first"},
      {"all too wide", ico({{128, "x"}, {256, "y"}}), ""},
      {"image cut short", ico({{32, "abcdef"}}, 2), ""},
      {"empty image", ico({{32, ""}}), ""},
      {"count beyond the directory", ico({{32, "ok"}}).replace(4, 1, "\x09"), "ok"},
      {"too short for a header", std::string("\0\0\1\0\1", 5), ""},
      {"nothing", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(iconImage(c.file), c.want);
  }
}

}  // namespace
}  // namespace tarro
