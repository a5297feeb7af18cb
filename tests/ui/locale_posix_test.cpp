#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>

#include "platform/locale.h"
#include "support/temp_dir.h"
#include "support/ui_states.h"
#include "ui/strings.h"
#include "ui/ui_state.h"

namespace tarro {
namespace {

// Sets the three locale variables for one case and restores them after.
class LocaleEnv {
 public:
  LocaleEnv(const char* all, const char* messages, const char* lang) {
    set("LC_ALL", all);
    set("LC_MESSAGES", messages);
    set("LANG", lang);
  }
  ~LocaleEnv() {
    for (auto& [name, value] : saved_) {
      if (value) {
        setenv(name, value->c_str(), 1);
      } else {
        unsetenv(name);
      }
    }
  }

 private:
  void set(const char* name, const char* value) {
    const char* old = getenv(name);
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

TEST(UserLocaleTest, EnvironmentInWindowsForm) {
  struct Case {
    const char *all, *messages, *lang;
    std::string_view want;
  };
  const Case cases[] = {
      {nullptr, nullptr, "de_AT.UTF-8", "de-AT"},
      {nullptr, "cs_CZ.UTF-8", "en_US.UTF-8", "cs-CZ"},
      {"uk_UA.UTF-8", "cs_CZ.UTF-8", "en_US.UTF-8", "uk-UA"},
      {"", "", "ru_RU", "ru-RU"},
      {nullptr, nullptr, "sr_RS@latin", "sr-RS"},
      {nullptr, nullptr, "pl", "pl"},
      {nullptr, nullptr, "C.UTF-8", ""},
      {"POSIX", nullptr, "de_DE.UTF-8", ""},
      {nullptr, nullptr, nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    LocaleEnv env(c.all, c.messages, c.lang);
    EXPECT_EQ(userLocaleName(), c.want);
  }
}

TEST(UserLocaleTest, CzechUserWithoutSavedChoiceGetsSlovak) {
  LocaleEnv env(nullptr, nullptr, "cs_CZ.UTF-8");
  test::TempDir dir;
  initLanguage(dir.str());
  EXPECT_EQ(snapshot().language, "sk");
  test::resetSharedState();
}

}  // namespace
}  // namespace tarro
