// Placement of the controls, the footer's key hints, the menu and the hit
// test, over a fake measure: every character is half its size wide.
#include "screen/layout.h"

#include <gtest/gtest.h>

#include "base/languages.h"
#include "draw/text_layout.h"
#include "screen/links.h"
#include "screen/panel_model.h"
#include "support/ui_states.h"

namespace tarro {
namespace {

double fakeWidth(std::string_view text, const ts& t) {
  return double(utf16Units(text)) * (t.size * 0.5 + t.spacing);
}

using test::phaseState;

TEST(PlaceControlsTest, NormalAndFailureLayouts) {
  // "English" is 7 units of 6.5: ceil(45.5 + 67) = 113. "Try again" is 9 of 7: 63 + 62 = 125.
  const rect language{948 - 113, 30, 948, 62};
  struct Case {
    const char* name;
    uiState s;
    rect play, check;
  } cases[] = {
      {"ready", phaseState(Phase::ready, false, true), {712, 488, 932, 548}, {640, 492, 692, 544}},
      {"offline over",
       phaseState(Phase::offline, false, true),
       {732, 488, 932, 548},
       {712 - 125, 492, 712, 544}},
      {"error over",
       phaseState(Phase::error, false, false),
       {732, 488, 932, 548},
       {712 - 125, 492, 712, 544}},
      {"error while busy",
       phaseState(Phase::error, true, false),
       {712, 488, 932, 548},
       {640, 492, 692, 544}},
      {"running",
       phaseState(Phase::running, false, true, true),
       {712, 488, 932, 548},
       {640, 492, 692, 544}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ControlRects r = placeControls(fakeWidth, c.s);
    EXPECT_EQ(r[Control::play], c.play);
    EXPECT_EQ(r[Control::check], c.check);
    EXPECT_EQ(r[Control::language], language);
  }
}

TEST(PlaceControlsTest, LanguageButtonGrowsLeftWithItsNameAndRoundsUp) {
  // "Українська" is 10 UTF-16 units: 65 + 67 = 132.
  EXPECT_EQ(
      placeControls(fakeWidth, phaseState(Phase::ready, false, true, false, std::nullopt, "uk"))
          .language.Left,
      948 - 132);
  auto fractional = [](std::string_view, const ts&) { return 40.2; };
  EXPECT_EQ(placeControls(fractional, phaseState(Phase::ready, false, true)).language.Left,
            948 - 108);
}

TEST(HitLinkTest, EdgesLaterAreasAndTheMenuBox) {
  std::vector<linkArea> areas{
      {"menu", 738, 70, 948, 374},     {"web", 800, 580, 944, 601},  {"lang:en", 744, 76, 942, 116},
      {"lang:sk", 744, 118, 942, 158}, {"over", 900, 590, 950, 600},
  };
  struct Case {
    double x, y;
    const char* id;
  } cases[] = {
      {744, 76, "lang:en"},   // top-left corner is inside
      {942, 100, "menu"},     // right edge is outside the row, inside the box
      {800, 117, "menu"},     // gap between two rows
      {800, 118, "lang:sk"},  //
      {920, 595, "over"},     // the later of two overlapping areas wins
      {820, 595, "web"},      //
      {948, 200, ""},         // right edge of the box
      {10, 10, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    EXPECT_EQ(hitLink(areas, c.x, c.y), c.id);
  }
  EXPECT_EQ(hitLink({}, 1, 1), "");
  EXPECT_FALSE(handCursor("menu"));
  EXPECT_FALSE(handCursor(""));
  EXPECT_TRUE(handCursor("lang:de"));
}

TEST(FooterLayoutTest, HintsRightToLeftAndEnabledByState) {
  uiState optionalPaused = phaseState(Phase::paused, false, true);
  optionalPaused.updateRequired = false;
  struct Case {
    const char* name;
    uiState s;
    bool play, check;
    const char* checkKey;
    const char* checkLabel;
  } cases[] = {
      {"ready", phaseState(Phase::ready, false, true), true, true, "F5", "updates"},
      {"busy checking", phaseState(Phase::checking, true, true), false, false, "F5", "updates"},
      {"downloading: P pauses", phaseState(Phase::downloading, true, true), false, true, "P",
       "pause"},
      {"paused, required: P resumes", phaseState(Phase::paused, false, true), false, true, "P",
       "resume"},
      {"paused, not required: Enter plays", optionalPaused, true, true, "P", "resume"},
      {"running", phaseState(Phase::running, false, true, true), false, false, "F5", "updates"},
      {"not ready", phaseState(Phase::error, false, false), false, true, "F5", "updates"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FooterLayout f = footerLayout(fakeWidth, c.s, "www.example.com");
    EXPECT_EQ(f.play.enabled, c.play);
    EXPECT_EQ(f.check.enabled, c.check);
    EXPECT_EQ(f.check.key, c.checkKey);
    EXPECT_EQ(f.check.label, c.checkLabel);
  }
  FooterLayout f =
      footerLayout(fakeWidth, phaseState(Phase::ready, false, true), "www.example.com");
  EXPECT_DOUBLE_EQ(f.webX, 944 - 15 * 6);
  // Right hint: label "updates" (7 x 6) ends 16 before the link; cap "F5" is 2 x 5.5 + 12 wide.
  EXPECT_DOUBLE_EQ(f.check.labelX, f.webX - 16 - 42);
  EXPECT_DOUBLE_EQ(f.check.capWidth, 23);
  EXPECT_DOUBLE_EQ(f.check.capX, f.check.labelX - 6 - 23);
  EXPECT_DOUBLE_EQ(f.play.labelX, f.check.capX - 14 - 4 * 6);
  EXPECT_DOUBLE_EQ(f.play.capX, f.play.labelX - 6 - (5 * 5.5 + 12));
  EXPECT_DOUBLE_EQ(f.secureEnd, f.play.capX - 14);
}

TEST(PanelModelTest, MenuBoxAndRows) {
  MenuGeometry m = menuGeometry({835, 30, 948, 62}, languages().size());
  EXPECT_DOUBLE_EQ(m.x0, 738);
  EXPECT_DOUBLE_EQ(m.y0, 70);
  EXPECT_DOUBLE_EQ(m.x1, 948);
  EXPECT_DOUBLE_EQ(m.y1, 374);
  EXPECT_DOUBLE_EQ(m.rowTop(0), 76);
  EXPECT_DOUBLE_EQ(m.rowTop(6), 76 + 6 * 42);
}

TEST(PanelModelTest, HeroTitleShrinksUntilTwoLines) {
  struct Case {
    const char* name;
    size_t fitsBelow;  // the title takes two lines at sizes up to this one, three above
    double size;
  } cases[] = {{"fits at once", 60, 52},
               {"fits at 40", 40, 40},
               {"fits at 36", 36, 36},
               {"never fits", 30, 34}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> tried;
    double size = heroTitleSize([&](double at) {
      tried.push_back(at);
      return at <= double(c.fitsBelow) ? size_t(2) : size_t(3);
    });
    EXPECT_EQ(size, c.size);
    // 34 is never tried: it is the answer when nothing larger fits.
    for (double at : tried) EXPECT_GT(at, 34);
  }
}

TEST(PanelModelTest, CaptionGivesUpSizeBeforeLetters) {
  const ts busy{15, 700, true, 2};
  struct Case {
    const char* name;
    std::string text;
    ts style;
    double room;
    double size;        // the size chosen
    double spacing;     // and the spacing
    std::string drawn;  // what is drawn
  } cases[] = {
      // 4 x (7.5 + 2) = 38.
      {"fits at its own size", "PLAY", busy, 172, 15, 2, "PLAY"},
      // 19 x 9.5 = 180.5 at 15; 19 x (7 + 28 / 15) = 168.5 at 14.
      {"one size down", "PREPARING YOUR GAME", busy, 172, 14, 28.0 / 15, "PREPARING YOUR GAME"},
      // 14 x (6 + 1.6) = 106.4 at 12; 14 x (5.5 + 22 / 15) = 97.5 at 11.
      {"only at the smallest size", "ABCDEFGHIJKLMN", busy, 100, 11, 22.0 / 15, "ABCDEFGHIJKLMN"},
      // At 11: 97.5 with all its spacing, 92.4 with three quarters, 87.3 with half.
      {"closes up at the smallest size", "ABCDEFGHIJKLMN", busy, 90, 11, 11.0 / 15,
       "ABCDEFGHIJKLMN"},
      // At 11 without spacing each unit is 5.5: seventeen letters and the ellipsis are 99.
      {"cut at the smallest size, closed up", "ABCDEFGHIJKLMNOPQRSTUVWXYZ", busy, 100, 11, 0,
       "ABCDEFGHIJKLMNOPQ…"},
      // Spacing 3 scales to 3 x 20 / 22: 10 x (10 + 2.73) = 127.3, 10 x 13.36 = 133.6 at 21.
      {"larger caption steps down too", "ABCDEFGHIJ", ts{22, 700, true, 3}, 130, 20, 60.0 / 22,
       "ABCDEFGHIJ"},
      // A style already below the smallest size keeps its size and is cut: 10 x 5 > 30.
      {"small style is only cut", "ABCDEFGHIJ", ts{10, 400}, 30, 10, 0, "ABCDE…"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FittedText f = fitCaption(fakeWidth, c.text, c.style, c.room);
    EXPECT_EQ(f.text, c.drawn);
    EXPECT_DOUBLE_EQ(f.style.size, c.size);
    EXPECT_DOUBLE_EQ(f.style.spacing, c.spacing);
    EXPECT_EQ(f.style.weight, c.style.weight);
    EXPECT_EQ(f.style.head, c.style.head);
    EXPECT_LE(fakeWidth(f.text, f.style), c.room);
  }
  // A title that may shrink only to 14: 20 x 7.5 = 150 at 15, 20 x 7 = 140 at 14.
  FittedText title = fitCaption(fakeWidth, std::string(20, 'a'), ts{17, 600}, 145, 14);
  EXPECT_DOUBLE_EQ(title.style.size, 14);
  EXPECT_EQ(title.text, std::string(20, 'a'));
  title = fitCaption(fakeWidth, std::string(30, 'a'), ts{17, 600}, 145, 14);
  EXPECT_DOUBLE_EQ(title.style.size, 14);
  EXPECT_EQ(title.text, std::string(19, 'a') + "…");
}

TEST(PanelModelTest, MobileLineUsesItsWholeBoxThenShrinks) {
  const std::string title = "PLAY ON MOBILE TOO";  // 18 units
  struct Case {
    const char* name;
    std::string note;
    double titleSize, noteSize;
    std::string drawn;  // the note as drawn; empty: unchanged
  } cases[] = {
      {"both fit", "· one account, the same pilot", 15, 13, ""},
      // Title 171; the note's 40 x 6.5 = 260 needs the box up to 512 (room 273).
      {"note takes the room up to the box's end", std::string(40, 'n'), 15, 13, ""},
      // 50 note units: only at 12 (title 136.8, note 300, room 307.2).
      {"shrinks together", std::string(50, 'n'), 12, 12, ""},
      // At 11 the title is 125.4 and the room 318.6: 56 units and the ellipsis.
      {"cut at the smallest size", std::string(80, 'n'), 11, 11, std::string(56, 'n') + "…"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MobileLine m = mobileLine(fakeWidth, title, c.note);
    EXPECT_EQ(m.title.text, title);
    EXPECT_DOUBLE_EQ(m.title.style.size, c.titleSize);
    EXPECT_DOUBLE_EQ(m.title.style.spacing, 2 * c.titleSize / 15);
    EXPECT_DOUBLE_EQ(m.titleWidth, fakeWidth(title, m.title.style));
    EXPECT_DOUBLE_EQ(m.note.style.size, c.noteSize);
    EXPECT_EQ(m.note.text, c.drawn.empty() ? c.note : c.drawn);
    EXPECT_LE(mobileTitleX + 8 + m.titleWidth + fakeWidth(m.note.text, m.note.style),
              mobileLineEnd + 1e-9);
  }
}

TEST(PanelModelTest, NewsCardBottomAndHostName) {
  EXPECT_NEAR(newsCardBottom({1, 1, 1}), 256.8, 1e-9);
  EXPECT_NEAR(newsCardBottom({2, 2, 2}), 315.6, 1e-9);
  EXPECT_DOUBLE_EQ(newsCardBottom({}), 162);
  EXPECT_EQ(hostName("https://www.example.com/path?q"), "www.example.com");
  EXPECT_EQ(hostName("https://[::1"), "");
}

}  // namespace
}  // namespace tarro
