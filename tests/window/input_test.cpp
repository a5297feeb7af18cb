#include "window/input.h"

#include <gtest/gtest.h>

#include "support/ui_states.h"

namespace tarro {
namespace {

TEST(MenuKey, WalksChoosesAndCloses) {
  struct Case {
    MenuKeys before;
    unsigned key;
    int indexAfter;
    bool consumed, close;
    std::string_view choose;
  };
  const Case cases[] = {
      {{false, -1}, keyDown, -1, false, false, ""},  // a closed menu takes nothing
      {{false, 2}, keyReturn, 2, false, false, ""},
      {{true, 0}, keyDown, 1, true, false, ""},
      {{true, 6}, keyDown, 0, true, false, ""},  // last row wraps to the first
      {{true, 0}, keyUp, 6, true, false, ""},    // and the first to the last
      {{true, 4}, keyUp, 3, true, false, ""},
      {{true, 4}, keyReturn, 4, true, true, "de"},
      {{true, 6}, keySpace, 6, true, true, "ru"},
      {{true, -1}, keyReturn, -1, true, true, ""},  // nothing highlighted: just close
      {{true, 1}, keyEscape, 1, true, true, ""},
      {{true, 1}, keyF5, 1, false, false, ""},  // F5 passes through to the check command
      {{true, 1}, 'A', 1, false, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "open " << c.before.open << " index " << c.before.index << " key " << c.key);
    MenuKeys menu = c.before;
    MenuKeyResult r = menuKey(menu, c.key);
    EXPECT_EQ(menu.index, c.indexAfter);
    EXPECT_EQ(r.consumed, c.consumed);
    EXPECT_EQ(r.close, c.close);
    EXPECT_EQ(r.choose, c.choose);
  }
}

TEST(MenuRowOfLink, NamesOnlyLanguageRows) {
  EXPECT_EQ(menuRowOfLink("lang:en"), 0);
  EXPECT_EQ(menuRowOfLink("lang:ru"), 6);
  EXPECT_EQ(menuRowOfLink("lang:cs"), -1);
  EXPECT_EQ(menuRowOfLink("lang:"), -1);
  EXPECT_EQ(menuRowOfLink("menu"), -1);
  EXPECT_EQ(menuRowOfLink("web"), -1);
}

TEST(EnterCommand, RoutesByFocusAndTheShownRow) {
  const ControlRow& ready = controlTable[static_cast<size_t>(DockState::ready)];
  const ControlRow& failed = controlTable[static_cast<size_t>(DockState::failedWithBuild)];
  const ControlRow& paused = controlTable[static_cast<size_t>(DockState::paused)];
  const ControlRow busy = controlsOf(test::phaseState(Phase::checking, true, true));
  const ControlRow downloading = controlsOf(test::phaseState(Phase::downloading, true, true));
  EXPECT_EQ(enterCommand(Focus::checkButton, ready), cmdCheck);
  EXPECT_EQ(enterCommand(Focus::checkButton, failed), cmdCheck);       // the retry button
  EXPECT_EQ(enterCommand(Focus::checkButton, busy), cmdPlay);          // hidden check button
  EXPECT_EQ(enterCommand(Focus::checkButton, downloading), cmdPause);  // the pause button
  EXPECT_EQ(enterCommand(Focus::checkButton, paused), cmdResume);
  EXPECT_EQ(enterCommand(Focus::languageButton, busy), cmdLanguage);
  EXPECT_EQ(enterCommand(Focus::elsewhere, ready), cmdPlay);
}

}  // namespace
}  // namespace tarro
