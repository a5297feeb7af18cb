#include <gtest/gtest.h>

#include "platform/locale.h"

namespace tarro {
namespace {

TEST(UserLocaleTest, WindowsGivesALanguageTag) {
  // Whatever the user's locale, it arrives as a tag such as "en-US": letters
  // and digits between hyphens, no stray terminator or padding.
  std::string name = userLocaleName();
  ASSERT_FALSE(name.empty());
  ASSERT_NE(name.front(), '-');
  for (char c : name) {
    SCOPED_TRACE(name);
    EXPECT_TRUE((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                c == '-' || c == '_');
  }
}

}  // namespace
}  // namespace tarro
