// The composed screen under Wine: the preview's pixels, every language in
// every main state at two scales without overlaps or texts leaving their
// boxes, hostile news, and the buttons' looks in a sentinel-filled buffer.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it needs.
#include <sddl.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>

#include "base/wide.h"
#include "draw/artwork.h"
#include "draw/background.h"
#include "draw/canvas.h"
#include "draw/dib.h"
#include "draw/png.h"
#include "draw/text_caches.h"
#include "screen/buttons.h"
#include "screen/compose.h"
#include "screen/frame_parts.h"
#include "screen/links.h"
#include "screen/panel_model.h"
#include "screen/panels.h"
#include "screen/preview.h"
#include "screen/screen_input.h"
#include "screen/text_trace.h"
#include "support/artefacts.h"
#include "support/temp_dir.h"
#include "support/ui_states.h"
#include "ui/strings.h"

namespace tarro {
namespace {

struct Frame {
  Image image;
  Image art;  // the background alone, for telling drawn pixels from untouched ones
  std::vector<DrawnText> texts;
  std::vector<linkArea> areas;
  ControlRects rects;
  double scale = 1;
};

// One background for the whole suite, as the window keeps one for its
// size: rebuilt only when a picture of another size asks for it.
Background& sharedBackground() {
  static Background background;
  return background;
}
const dib* art() { return sharedBackground().buffer(); }
// And one set of text caches, as the window keeps one.
TextCaches& text() {
  static TextCaches caches;
  return caches;
}

// The samples' moment: the times the dock shows are the same on every run.
const TimePoint sampleMoment = test::localMoment(2026, 3, 1, 9, 41);

// Every picture draws its animation where the preview does, and at the
// samples' moment, so a state gives the same pixels on every run.
Frame renderFrame(const uiState& s, int w, int h, const std::filesystem::path& file,
                  ScreenInput input = {}) {
  if (!input.clock.animation) input.clock.animation = previewAnimationSeconds;
  if (!input.clock.wall) input.clock.wall = sampleMoment;
  Frame f;
  f.scale = w / 980.0;
  FrameRecord record;
  record.texts = &f.texts;
  Error e = renderPNG(test::u8string(file), w, h, s, input, &record, &sharedBackground());
  EXPECT_FALSE(e) << e.message();
  f.areas = record.links;
  f.rects = record.controls;
  if (auto img = decodePNG(test::readFile(file))) f.image = std::move(*img);
  if (const dib* background = art()) f.art = imageOf(*background);
  return f;
}

rgb pixel(const Image& img, int x, int y) {
  const uint8_t* p = img.at(x, y);
  return {p[0], p[1], p[2]};
}

testing::AssertionResult similar(rgb got, rgb want, int tolerance) {
  if (std::abs(got.red - want.red) <= tolerance && std::abs(got.green - want.green) <= tolerance &&
      std::abs(got.blue - want.blue) <= tolerance) {
    return testing::AssertionSuccess();
  }
  return testing::AssertionFailure()
         << "got (" << int(got.red) << ", " << int(got.green) << ", " << int(got.blue) << ") want ("
         << int(want.red) << ", " << int(want.green) << ", " << int(want.blue) << ")";
}

// A one-unit outline covers the pixel row or column on its edge; Wine's
// GDI+ draws pens half a pixel further down and right than Windows does, so
// an edge probe accepts the pixel below it too.
testing::AssertionResult similarNear(const Image& img, int x, int y, rgb want, int tolerance) {
  testing::AssertionResult here = similar(pixel(img, x, y), want, tolerance);
  if (here || y + 1 >= img.h) return here;
  return similar(pixel(img, x, y + 1), want, tolerance);
}

// A measuring painter at a scale, for the figures the frame's layout used.
class Measurer {
 public:
  explicit Measurer(double scale) : buffer_(newDIB(8, 8)) {
    p_ = painterOn(*buffer_, text(), scale);
  }
  double w(std::string_view text, const ts& t) const { return p_.w(text, t); }
  const painter& p() const { return p_; }

 private:
  std::optional<dib> buffer_;
  painter p_;
};

class ScreenTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(startGdiplus());
    setScreenSettings({"", "", "1.0.10", "false", "https://www.tarromerund.invalid/",
                       "https://apps.apple.com/app/x/id1", "https://play.google.com/store/apps"});
  }
  static void TearDownTestSuite() {
    sharedBackground().release();
    text().flush();
  }
  test::TempDir dir_;
};

TEST_F(ScreenTest, PreviewProbes) {
  const auto file = dir_.path() / "preview.png";
  Frame f = renderFrame(previewState(), 980, 620, file);
  ASSERT_EQ(f.image.w, 980);
  ASSERT_EQ(f.image.h, 620);
  ASSERT_EQ(f.art.w, 980);

  // The frame used the embedded background; the backdrop decodes only now.
  decodeArt();
  // The logo: inside the top-left corner, pixels differ from the plain
  // background only within (32, 24)-(164, 68).
  const Image bare = composeBase(980, 620, backdropArt(), nullptr);
  int inside = 0;
  for (int y = 0; y < 100; ++y) {
    for (int x = 0; x < 300; ++x) {
      if (pixel(f.image, x, y) == pixel(bare, x, y)) continue;
      ASSERT_TRUE(x >= 32 && x < 164 && y >= 24 && y < 68) << x << "," << y;
      ++inside;
    }
  }
  EXPECT_GT(inside, 132 * 44 / 4);

  Measurer m(1);
  const double pillRight = f.rects.language.Left - 10;
  const double pillLeft =
      pillRight - (30 + m.w(translate("sk", TextKey::serverConnecting), {13, 600}) + 14);
  // The Slovak titles each take one line, so the card ends at 256.8.
  for (const std::string& title : previewState().newsItems()) {
    ASSERT_EQ(m.p().wrap(title, {14, 400}, 244, 2).size(), 1u) << title;
  }
  // The bar runs from 52 to the dock's content end, short of the pause button.
  const double track = dockContentRight(f.rects, previewState()) - 52;
  struct Probe {
    const char* what;
    double x, y;
    rgb want;
    int tolerance;
  } probes[] = {
      {"pill dot", pillLeft + 18, 46, slate, 8},
      {"pill top edge", (pillLeft + pillRight) / 2, 30, edge, 14},
      {"dock top edge", 490, 466, edge, 14},
      {"dock bottom edge", 490, 569, edge, 14},
      {"bar fill left of the shimmer", 120, 520, cyan, 4},
      {"bar fill near its end", 52 + track * 412.0 / 664.0 - 3, 520, cyan, 4},
      {"empty track", 52 + track * 412.0 / 664.0 + 8, 520, {28, 37, 48}, 4},
      {"disabled play fill", f.rects.play.Left + 10.0, 500, dusk, 4},
      {"disabled play outline", (f.rects.play.Left + f.rects.play.Right) / 2.0, 488, edge, 14},
  };
  for (const auto& p : probes) {
    SCOPED_TRACE(p.what);
    EXPECT_TRUE(similarNear(f.image, int(p.x), int(p.y), p.want, p.tolerance));
  }
  // News card: drawn down to 256.8 and not a row further; the sides at 648 and 948.
  EXPECT_NE(pixel(f.image, 800, 255), pixel(f.art, 800, 255));
  EXPECT_EQ(pixel(f.image, 800, 258), pixel(f.art, 800, 258));
  EXPECT_NE(pixel(f.image, 649, 200), pixel(f.art, 649, 200));
  EXPECT_EQ(pixel(f.image, 646, 200), pixel(f.art, 646, 200));
  EXPECT_NE(pixel(f.image, 947, 200), pixel(f.art, 947, 200));
  EXPECT_EQ(pixel(f.image, 949, 200), pixel(f.art, 949, 200));
  // While bytes come the check button's place holds the pause button.
  EXPECT_NE(pixel(f.image, f.rects.check.Left + 1, 518), pixel(f.art, f.rects.check.Left + 1, 518));
}

struct Box {
  std::string name;
  double x0, y0, x1, y1;
};

bool overlap(const Box& a, const Box& b) {
  return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

bool inside(const Box& a, const Box& outer) {
  return a.x0 >= outer.x0 - 0.01 && a.x1 <= outer.x1 + 0.01 && a.y0 >= outer.y0 - 0.01 &&
         a.y1 <= outer.y1 + 0.01;
}

// Every control and link area stands alone, every text fits its box, and no
// text runs into a control or link area it does not belong to.
void checkLayout(const Frame& f, const uiState& s) {
  std::vector<Box> boxes;
  auto addRect = [&](const char* name, const rect& r) {
    boxes.push_back({name, double(r.Left), double(r.Top), double(r.Right), double(r.Bottom)});
  };
  addRect("play", f.rects.play);
  addRect("language", f.rects.language);
  if (!s.busy && !s.running) addRect("check", f.rects.check);
  for (const linkArea& a : f.areas) boxes.push_back({a.id, a.x0, a.y0, a.x1, a.y1});
  for (size_t i = 0; i < boxes.size(); ++i) {
    const Box& b = boxes[i];
    EXPECT_TRUE(b.x0 >= 0 && b.y0 >= 0 && b.x1 <= 980 && b.y1 <= 620) << b.name;
    for (size_t j = i + 1; j < boxes.size(); ++j) {
      EXPECT_FALSE(overlap(b, boxes[j])) << b.name << " and " << boxes[j].name;
    }
  }
  Measurer m(f.scale);
  for (const DrawnText& t : f.texts) {
    SCOPED_TRACE(t.text);
    // Half a device pixel of rounding either way.
    EXPECT_LE(t.width, t.x1 - t.x0 + 1 / f.scale);
    EXPECT_TRUE(t.x0 >= 0 && t.y0 >= 0 && t.x1 <= 980 && t.y1 <= 620);
    // Trailing blanks carry no ink (the dock's " · " before its link).
    std::string shown = t.text;
    while (!shown.empty() && shown.back() == ' ') shown.pop_back();
    DrawnText ink = t;
    ink.width = std::min(t.width, t.width - (m.w(t.text, {13, 400}) - m.w(shown, {13, 400})));
    // A glyph's side bearings carry no ink either: the measured advance may
    // reach a unit into a neighbour's link area (the dock's " · " before its
    // log link does in faces whose blank is narrower than that area's margin).
    const Box text{"text", ink.inkLeft() + 1, t.y0, ink.inkRight() - 1, t.y1};
    const Box box{"box", t.x0, t.y0, t.x1, t.y1};
    for (const Box& b : boxes) {
      if (inside(box, b)) continue;
      EXPECT_FALSE(overlap(text, b)) << "runs into " << b.name;
    }
  }
}

uiState sampleState(const char* which, const std::string& language) {
  uiState s;
  s.language = language;
  s.news = defaultNews();
  s.newsVersion = "1.3.4";
  s.version = "1.3.3";
  s.checkedAt = sampleMoment;
  const std::string name = which;
  if (name == "ready") {
    s.progress.Phase = Phase::ready;
    s.ready = true;
  } else if (name == "offline") {
    s.progress.Phase = Phase::offline;
    s.ready = true;
    s.reason = Reason::net;
  } else if (name == "checking") {
    s.progress.Phase = Phase::checking;
    s.ready = true;
    s.busy = true;
  } else if (name == "failed") {
    s.progress.Phase = Phase::error;
    s.reason = Reason::net;
  } else if (name == "running") {
    s.progress.Phase = Phase::running;
    s.ready = true;
    s.running = true;
    s.runningSince = sampleMoment - std::chrono::minutes(7);
  } else if (name == "paused" || name == "paused-play") {
    // The sample download, paused: required (Play off, the dock says why)
    // or not (Play starts the installed version), under a limit.
    s = previewState();
    s.language = language;
    s.checkedAt = sampleMoment;
    s.progress.Phase = Phase::paused;
    s.progress.Speed = 0;
    s.busy = false;
    s.ready = true;
    s.updateRequired = name == "paused";
    s.downloadLimit = 5000000;
  } else {
    s = previewState();
    s.language = language;
    s.checkedAt = {};
  }
  return s;
}

// A text that ends in an ellipsis its translation does not have (before the
// dock's " · " that leads to its link).
bool cutShort(std::string text, std::string_view language) {
  if (text.ends_with(" \u00B7 ")) text.resize(text.size() - std::string_view(" \u00B7 ").size());
  if (!text.ends_with("\u2026")) return false;
  for (size_t key = 0; key < textKeyCount; ++key) {
    const std::string whole = translate(language, static_cast<TextKey>(key));
    if (whole.ends_with("\u2026") && text.ends_with(whole)) return false;
  }
  return true;
}

TEST_F(ScreenTest, EveryLanguageAndStateAtThreeScales) {
  const auto out = test::artefactDir("screen");
  for (auto [w, h] : {std::pair{980, 620}, std::pair{1225, 775}, std::pair{1470, 930}}) {
    for (const char* which : {"ready", "offline", "running", "downloading", "checking", "failed",
                              "paused", "paused-play"}) {
      for (const Language& row : languages()) {
        const std::string_view language = row.code;
        SCOPED_TRACE(testing::Message() << which << " " << language << " " << w);
        const uiState s = sampleState(which, std::string(language));
        const std::string name =
            std::string(which) + "-" + std::string(language) + "-" + std::to_string(w) + ".png";
        Frame f = renderFrame(s, w, h, out / name);
        ASSERT_EQ(f.image.w, w);
        checkLayout(f, s);
        // Every caption, title and line of these states fits whole, in
        // every language (captions and titles give up size and spacing
        // before letters).
        for (const DrawnText& t : f.texts) EXPECT_FALSE(cutShort(t.text, language)) << t.text;
      }
    }
  }
}

TEST_F(ScreenTest, OpenMenuAndHoverRegisterTheirAreas) {
  ScreenInput input;
  input.menuOpen = true;
  input.menuIndex = 3;
  input.hoverLink = "ios";
  uiState s = sampleState("ready", "uk");
  Frame f = renderFrame(s, 980, 620, test::artefactDir("screen") / "menu-hover-uk-980.png", input);
  ASSERT_FALSE(f.areas.empty());
  EXPECT_EQ(f.areas.front().id, "menu");
  EXPECT_EQ(hitLink(f.areas, 800, 76 + 42 * 3 + 20), "lang:pl");
  EXPECT_EQ(hitLink(f.areas, 800, 76 + 41), "menu");
  // The hovered App Store badge is outlined in cyan, the other one is not.
  const linkArea* ios = nullptr;
  const linkArea* android = nullptr;
  for (const linkArea& a : f.areas) {
    if (a.id == "ios") ios = &a;
    if (a.id == "android") android = &a;
  }
  ASSERT_TRUE(ios && android);
  // A one-unit outline at a fractional position shares its colour between
  // two rows: the brighter of them shows its hue.
  auto outline = [&](const linkArea& a) {
    const int x = int(a.x0 + 84), y = int(a.y0);
    rgb best = pixel(f.image, x, y);
    for (int row : {y - 1, y + 1}) {
      const rgb p = pixel(f.image, x, row);
      if (p.red + p.green + p.blue > best.red + best.green + best.blue) best = p;
    }
    return best;
  };
  auto cyanish = [](rgb p) { return p.blue >= 100 && p.blue > 2 * p.red && p.green > 2 * p.red; };
  const rgb hovered = outline(*ios);
  EXPECT_TRUE(cyanish(hovered)) << int(hovered.red) << "," << int(hovered.green) << ","
                                << int(hovered.blue);
  const rgb plain = outline(*android);
  EXPECT_FALSE(cyanish(plain));
  EXPECT_GE(plain.red + plain.green + plain.blue, 3 * 30) << "the plain outline shows";
  input.menuOpen = false;
  Frame closed = renderFrame(s, 980, 620, dir_.path() / "closed.png", input);
  for (const linkArea& a : closed.areas) {
    EXPECT_TRUE(a.id != "menu" && a.id.rfind("lang:", 0) != 0) << a.id;
  }
}

TEST_F(ScreenTest, HostileNewsStaysInItsCard) {
  auto item = [](std::string title) { return NewsItem{std::move(title), "text"}; };
  auto repeat = [](std::string_view unit, size_t codePoints) {
    std::string out;
    std::vector<std::string> cps;
    for (size_t i = 0; i < unit.size();) {
      size_t start = i;
      (void)nextCodePoint(unit, i);
      cps.emplace_back(unit.substr(start, i - start));
    }
    for (size_t i = 0; i < codePoints; ++i) out += cps[i % cps.size()];
    return out;
  };
  ReleaseNews news;
  news["en"] = {item(repeat("Wwwwwwwwww ", 120)), item(repeat("ŽŠČŘĎŤŇ ÁÉÍÓÚ ąęłńśźż ", 120)),
                item(repeat("ЩШЖЮЯЄЇҐ ", 120))};
  news["sk"] = {item(std::string("Nula\0uprostred nadpisu", 22)),
                item("עברית ושפה מימין לשמאל العربية من اليمين إلى اليسار"),
                item(repeat("e\u0301\u0302\u0303\u0304 ", 120))};
  news["uk"] = {item(repeat("ЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖ", 120))};
  auto shared = std::make_shared<const ReleaseNews>(news);
  const auto out = test::artefactDir("screen");
  // "de" has no list of its own: the English one is shown.
  for (const char* language : {"en", "sk", "uk", "de"}) {
    SCOPED_TRACE(language);
    uiState s = sampleState("ready", language);
    s.news = shared;
    s.newsVersion = repeat("9", 120);
    Frame f = renderFrame(s, 980, 620, out / ("hostile-news-" + std::string(language) + ".png"));
    ASSERT_EQ(f.image.w, 980);
    checkLayout(f, s);
    // Every news line stays inside the card, and nothing is drawn right of
    // it or between it and the dock.
    for (const DrawnText& t : f.texts) {
      if (t.x0 >= 668 && t.y0 >= 120 && t.y1 <= 330) {
        EXPECT_LE(t.x1, 928) << t.text;
      }
    }
    for (int y = 100; y < 460; ++y) {
      for (int x = 950; x < 980; ++x) {
        ASSERT_EQ(pixel(f.image, x, y), pixel(f.art, x, y)) << x << "," << y;
      }
    }
    for (int y = 320; y < 460; ++y) {
      for (int x = 640; x < 950; ++x) {
        ASSERT_EQ(pixel(f.image, x, y), pixel(f.art, x, y)) << x << "," << y;
      }
    }
  }
}

// GDI objects are what a long-running window runs out of: a cycle of sizes,
// languages, an open menu and the buttons drawn over each frame, done once to
// fill the font caches, leaves the process's count the same the second time.
TEST_F(ScreenTest, GdiObjectCountStableOverACycle) {
  SetLastError(0);
  if (GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS) == 0 &&
      GetLastError() == ERROR_CALL_NOT_IMPLEMENTED) {
    GTEST_SKIP() << "this system does not count GDI objects (Wine)";
  }
  const auto file = dir_.path() / "cycle.png";
  auto cycle = [&] {
    for (int w : {980, 1470}) {
      for (const char* language : {"en", "uk"}) {
        for (bool menu : {false, true}) {
          ScreenInput input;
          input.menuOpen = menu;
          const uiState s = sampleState("ready", language);
          (void)renderFrame(s, w, w * 620 / 980, file, input);
        }
      }
    }
  };
  cycle();
  const DWORD before = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
  cycle();
  EXPECT_EQ(GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS), before);
}

// A publisher's preview in a shared folder must be readable there: the file
// gets the access a plain new file in that folder gets, not an owner-only list.
TEST_F(ScreenTest, PreviewHasTheFolderUsualAccess) {
  auto accessOf = [](const std::filesystem::path& file) {
    DWORD size = 0;
    const DWORD what = DACL_SECURITY_INFORMATION;
    GetFileSecurityW(file.c_str(), what, nullptr, 0, &size);
    std::vector<uint8_t> sd(size);
    if (!size || !GetFileSecurityW(file.c_str(), what, sd.data(), size, &size))
      return std::string("none");
    wchar_t* text = nullptr;
    if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(sd.data(), SDDL_REVISION_1, what,
                                                              &text, nullptr)) {
      return std::string("unreadable");
    }
    std::string out = narrow(text);
    LocalFree(text);
    return out;
  };
  const auto plain = dir_.path() / "plain.bin";
  test::writeFile(plain, "x");
  const auto out = dir_.path() / "preview.png";
  for (int run = 0; run < 2; ++run) {  // made, then replaced
    ASSERT_FALSE(previewPNG(test::u8string(out)));
    EXPECT_EQ(accessOf(out), accessOf(plain)) << run;
  }
  // Nothing left beside it.
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
    files += !entry.is_directory();
  EXPECT_EQ(files, 2);
}

// A title of blanks wraps to nothing: it gets no bullet and no room, so the
// card ends where one real title ends it.
TEST_F(ScreenTest, BlankNewsTitlesAreSkipped) {
  ReleaseNews news;
  news["en"] = {NewsItem{" \t  ", "text"}, NewsItem{"Harbour opens", "text"}, NewsItem{"   ", "x"}};
  uiState s = sampleState("ready", "en");
  s.news = std::make_shared<const ReleaseNews>(news);
  Frame f = renderFrame(s, 980, 620, test::artefactDir("screen") / "blank-news-en.png");
  const double bottom = newsCardBottom({1});
  EXPECT_NE(pixel(f.image, 800, int(bottom) - 2), pixel(f.art, 800, int(bottom) - 2));
  EXPECT_EQ(pixel(f.image, 800, int(bottom) + 2), pixel(f.art, 800, int(bottom) + 2));
  int newsLines = 0;
  for (const DrawnText& t : f.texts) newsLines += t.x0 == 684;
  EXPECT_EQ(newsLines, 1);
}

TEST_F(ScreenTest, PreviewIntoAMissingFolderFails) {
  Error e = previewPNG(test::u8string(dir_.path() / "missing" / "out.png"));
  ASSERT_TRUE(e);
  EXPECT_NE(e.message().find("out.png"), std::string::npos) << e.message();
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "missing"));
  // A folder in the file's place: the move over it fails, and the message
  // names the player's path, not the temporary file beside it.
  std::filesystem::create_directory(dir_.path() / "taken.png");
  e = previewPNG(test::u8string(dir_.path() / "taken.png"));
  ASSERT_TRUE(e);
  EXPECT_NE(e.message().find("taken.png"), std::string::npos) << e.message();
  EXPECT_EQ(e.message().find(".pending"), std::string::npos) << e.message();
}

// The live window keeps its frame and composes again only what changed.
// After every step of a player's session the kept frame must be the frame a
// whole composition of the same state gives, pixel for pixel, with the same
// clickable areas.
struct Kept {
  std::optional<dib> buffer;
  ComposedFrame composed;
  FrameRecord record;
};

size_t differingPixels(const dib& a, const dib& b, Image* diff) {
  size_t n = 0;
  const auto pa = a.pixels(), pb = b.pixels();
  if (diff) *diff = imageOf(b);
  for (size_t i = 0; i + 3 < pa.size(); i += 4) {
    if (pa[i] == pb[i] && pa[i + 1] == pb[i + 1] && pa[i + 2] == pb[i + 2]) continue;
    ++n;
    if (diff) {
      uint8_t* d = &diff->px[i];
      d[0] = 255, d[1] = 0, d[2] = 255;
    }
  }
  return n;
}

TEST_F(ScreenTest, ComposingWhatChangedEqualsComposingWhole) {
  const auto out = test::artefactDir("screen");
  uiState s = sampleState("ready", "en");
  ScreenInput input;
  double clock = 1.0;
  // One wall clock for the session: a minute that turns between the
  // content's look and the drawing would change what is drawn.
  const TimePoint wall = now();
  struct Step {
    const char* name;
    std::function<void()> change;
    bool smallChange = false;  // only the dock's rows or one panel may be composed again
  };
  // A download starts once a game has ended: no run is busy while the game runs.
  auto download = [&](int64_t done) {
    s.running = false;
    s.busy = true;
    s.progress = {Phase::downloading, done, 664000000, 18400000};
    s.target = "1.3.4";
  };
  const std::vector<Step> steps = {
      {"ready", [] {}},
      {"hover App Store", [&] { input.hoverLink = "ios"; }, true},
      {"hover Google Play", [&] { input.hoverLink = "android"; }, true},
      {"hover web link", [&] { input.hoverLink = "web"; }, true},
      {"hover nothing", [&] { input.hoverLink.clear(); }, true},
      {"checking",
       [&] {
         s.progress.Phase = Phase::checking;
         s.busy = true;
       }},
      {"comet moves", [&] { clock += 0.4; }, true},
      {"download starts", [&] { download(0); }},
      {"download 1 MB", [&] { download(1000000); }, true},
      {"bar only", [&] { clock += 0.033; }, true},
      {"download 412 MB", [&] { download(412000000); }, true},
      {"download 413 MB",
       [&] {
         download(413000000);
         clock += 0.033;
       },
       true},
      {"verifying",
       [&] {
         s.progress = {Phase::verifying, 5, 20, 0};
       }},
      {"failed", [&] { s = sampleState("failed", "en"); }},
      {"hover log link", [&] { input.hoverLink = "logs"; }, true},
      {"leave log link", [&] { input.hoverLink.clear(); }, true},
      {"running",
       [&] {
         s = sampleState("running", "en");
         s.runningSince = wall - std::chrono::seconds(7 * 60 + 30);
       }},
      {"a minute later", [&] { s.runningSince -= std::chrono::minutes(1); }, true},
      {"menu opens",
       [&] {
         input.menuOpen = true;
         input.menuIndex = 0;
       }},
      {"menu row 3", [&] { input.menuIndex = 3; }, true},
      // The pointer takes the highlight to the row it hovers, as the
      // window's hover tracking does; the menu draws no hover of its own.
      {"menu row hovered",
       [&] {
         input.hoverLink = "lang:de";
         input.menuIndex = 4;
       },
       true},
      {"menu closes", [&] { input = {}; }},
      {"German", [&] { s.language = "de"; }},
      {"German download", [&] { download(200000000); }},
      {"German bar", [&] { clock += 0.5; }, true},
  };
  Kept kept;
  double movedAt = -1;
  auto check = [&](int w, int h, const Step& step) {
    SCOPED_TRACE(testing::Message() << step.name << " at " << w);
    step.change();
    // As the window's tick does: the animation moves on with the clock only.
    if (clock != movedAt) ++input.clock.tick;
    movedAt = clock;
    input.clock.animation = clock;
    input.clock.wall = wall;
    const std::vector<rect> areas = composeChanges(*kept.buffer, art(), text(), kept.composed,
                                                   frameModel(s, input), kept.record);
    auto whole = newDIB(w, h);
    ASSERT_TRUE(whole);
    FrameRecord record;
    render(*whole, art(), text(), false, s, input, record);
    GdiFlush();
    Image diff;
    const size_t differing = differingPixels(*whole, *kept.buffer, &diff);
    EXPECT_EQ(differing, 0u);
    if (differing) {
      const std::string name = std::string("incremental-diff-") + std::to_string(w) + "-" +
                               std::to_string(&step - steps.data()) + ".png";
      test::writeFile(out / name, encodePNG(diff));
    }
    ASSERT_EQ(kept.record.links.size(), record.links.size());
    for (size_t i = 0; i < record.links.size(); ++i) {
      const linkArea &a = kept.record.links[i], &b = record.links[i];
      EXPECT_TRUE(a.id == b.id && a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1)
          << a.id << " / " << b.id;
    }
    EXPECT_EQ(kept.record.controls, record.controls);
    // The window's proof switch sees what this comparison sees.
    EXPECT_FALSE(frameDifference(*kept.buffer, art(), text(), frameModel(s, input)).has_value());
    if (step.smallChange) {
      // Less than half the frame: a panel or two, or a few of the dock's rows.
      EXPECT_FALSE(areas.empty());
      int64_t pixels = 0;
      for (const rect& a : areas) pixels += int64_t(a.Right - a.Left) * (a.Bottom - a.Top);
      EXPECT_LT(pixels, int64_t(w) * h / 2);
    }
  };
  // 100 %, the two fit scales between (1.25, 1.75) and 150 %.
  for (auto [w, h] :
       {std::pair{980, 620}, std::pair{1225, 775}, std::pair{1470, 930}, std::pair{1715, 1085}}) {
    // A new size: new artwork and a new buffer, composed whole first.
    sharedBackground().load(w, h);
    kept.buffer.reset();
    kept.buffer = newDIB(w, h);
    ASSERT_TRUE(kept.buffer);
    kept.composed.valid = false;
    s = sampleState("ready", "en");
    input = {};
    for (const Step& step : steps) check(w, h, step);
    test::writeFile(out / ("incremental-last-" + std::to_string(w) + ".png"),
                    encodePNG(imageOf(*kept.buffer)));
  }
  // Nothing changed: nothing is composed.
  s.busy = false;
  s.progress.Phase = Phase::ready;
  (void)composeChanges(*kept.buffer, art(), text(), kept.composed, frameModel(s, input),
                       kept.record);
  EXPECT_TRUE(
      composeChanges(*kept.buffer, art(), text(), kept.composed, frameModel(s, input), kept.record)
          .empty());
}

// A busy frame composes its moving bar again only when a tick moves the
// animation on: a paint, a hover or a second look at the same tick leaves
// the bar's pixels alone (the clock running on meanwhile draws nothing).
TEST_F(ScreenTest, TheBarMovesOnlyWithTheAnimationTick) {
  const int w = 980, h = 620;
  sharedBackground().load(w, h);
  Kept kept;
  kept.buffer = newDIB(w, h);
  ASSERT_TRUE(kept.buffer);
  uiState s = sampleState("downloading", "en");
  ScreenInput input;
  input.clock.tick = 1;
  input.clock.animation = 10.0;
  (void)composeChanges(*kept.buffer, art(), text(), kept.composed, frameModel(s, input),
                       kept.record);
  EXPECT_TRUE(
      composeChanges(*kept.buffer, art(), text(), kept.composed, frameModel(s, input), kept.record)
          .empty());
  EXPECT_FALSE(frameDifference(*kept.buffer, art(), text(), frameModel(s, input)).has_value());
  input.clock.tick = 2;
  input.clock.animation = 10.4;
  const std::vector<rect> moved =
      composeChanges(*kept.buffer, art(), text(), kept.composed, frameModel(s, input), kept.record);
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_LT(moved[0].Bottom - moved[0].Top, h / 10);
  EXPECT_FALSE(frameDifference(*kept.buffer, art(), text(), frameModel(s, input)).has_value());
}

// A tick that moves only the bar draws the bar alone over the dock's rows
// kept from under their content (no text is drawn again), and a tick with a
// report the figures too; both leave the frame a whole composition gives:
// at the fit scales, for the comet and the filling bar, and once the dock's
// panel changed under them (a failure's outline, then a new download).
TEST_F(ScreenTest, ABarTickDrawsTheBarAloneOverItsKeptPiece) {
  for (auto [w, h] : {std::pair{980, 620}, std::pair{1225, 775}, std::pair{1960, 1240}}) {
    sharedBackground().load(w, h);
    Kept kept;
    kept.buffer = newDIB(w, h);
    ASSERT_TRUE(kept.buffer);
    ScreenInput input;
    auto tick = [&](const uiState& s) {
      ++input.clock.tick;
      input.clock.animation = 10.0 + 0.033 * double(input.clock.tick);
      std::vector<DrawnText> texts;
      kept.record.texts = &texts;
      const std::vector<rect> areas = composeChanges(*kept.buffer, art(), text(), kept.composed,
                                                     frameModel(s, input), kept.record);
      kept.record.texts = nullptr;
      return std::pair{areas, texts.size()};
    };
    for (const char* which : {"checking", "downloading", "failed", "downloading"}) {
      SCOPED_TRACE(testing::Message() << which << " at " << w);
      const uiState s = sampleState(which, "en");
      (void)tick(s);
      const auto [areas, texts] = tick(s);
      if (!s.busy) {
        EXPECT_TRUE(areas.empty());
        continue;
      }
      ASSERT_EQ(areas.size(), 1u);
      EXPECT_LT(areas[0].Bottom - areas[0].Top, h / 20);
      EXPECT_EQ(texts, 0u);
      EXPECT_FALSE(frameDifference(*kept.buffer, art(), text(), frameModel(s, input)).has_value());
      // A report with the tick: the figures' rows too, their texts drawn
      // again over the same kept rows.
      uiState report = s;
      report.progress.Done += 3 << 20;
      report.progress.Speed += 1 << 20;
      EXPECT_FALSE(tick(report).first.empty());
      EXPECT_FALSE(
          frameDifference(*kept.buffer, art(), text(), frameModel(report, input)).has_value());
    }
  }
}

// The proof names the box of every pixel a kept frame got wrong, and
// nothing for a right one.
TEST_F(ScreenTest, FrameDifferenceBoxesTheWrongPixels) {
  const int w = 980, h = 620;
  sharedBackground().load(w, h);
  const uiState s = sampleState("ready", "en");
  const ScreenInput input;
  auto kept = newDIB(w, h);
  ASSERT_TRUE(kept);
  FrameRecord record;
  render(*kept, art(), text(), false, s, input, record);
  GdiFlush();
  EXPECT_FALSE(frameDifference(*kept, art(), text(), frameModel(s, input)).has_value());
  const auto px = kept->pixels();
  px[(size_t(30) * w + 700) * 4 + 3] ^= 0xFF;  // the fourth byte is no part of the picture
  EXPECT_FALSE(frameDifference(*kept, art(), text(), frameModel(s, input)).has_value());
  px[(size_t(30) * w + 700) * 4 + 1] ^= 0x40;
  px[(size_t(500) * w + 12) * 4 + 2] ^= 0x01;
  EXPECT_EQ(frameDifference(*kept, art(), text(), frameModel(s, input)), (rect{12, 30, 701, 501}));
}

// Each panel draws only inside its box (what composing in pieces relies on):
// drawn alone over two different plain colours, every pixel it changes lies
// inside, in every language and state, hovered and with the menu open.
TEST_F(ScreenTest, EveryPanelStaysInsideItsBox) {
  for (auto [w, h] :
       {std::pair{980, 620}, std::pair{1225, 775}, std::pair{1470, 930}, std::pair{1715, 1085}}) {
    for (const char* which : {"ready", "offline", "running", "downloading", "checking", "failed",
                              "paused", "paused-play"}) {
      for (size_t l = 0; l < languages().size(); ++l) {
        const uiState s = sampleState(which, std::string(languages()[l].code));
        // One hovered link per language in turn; the failure's log link in
        // the failed state; the menu open with a highlighted row throughout.
        ScreenInput input;
        input.hoverLink = std::string(which) == "failed" ? "logs"
                          : l % 3 == 0                   ? "ios"
                          : l % 3 == 1                   ? "android"
                                                         : "web";
        input.menuOpen = true;
        input.menuIndex = int(l);
        input.clock.animation = previewAnimationSeconds;
        input.clock.wall = sampleMoment;
        for (int panel = 0; panel < framePanelCount; ++panel) {
          SCOPED_TRACE(testing::Message() << which << " " << languages()[l].code << " " << w
                                          << " hover " << input.hoverLink << " panel " << panel);
          ControlRects controls;
          auto alone = [&](uint8_t fill) {
            auto d = newDIB(w, h);
            std::fill(d->pixels().begin(), d->pixels().end(), fill);
            FrameRecord record;
            const ScreenPainter p{painterOn(*d, text(), w / designWidth), input, record};
            const FrameModel frame = frameModel(s, input);
            controls = placeControls(p, frame.parts.controls);
            drawPanel(p, FramePanel(panel), frameLayout(controls, frame.parts), frame.parts);
            GdiFlush();
            return std::move(*d);
          };
          const dib dark = alone(0), light = alone(255);
          const rect box = devicePixels(panelBox(FramePanel(panel), controls, true), w, h);
          const auto a = dark.pixels(), b = light.pixels();
          int outside = 0, firstX = -1, firstY = -1;
          for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
              if (x >= box.Left && x < box.Right && y >= box.Top && y < box.Bottom) continue;
              const size_t i = (size_t(y) * w + x) * 4;
              const bool touched = a[i] != 0 || a[i + 1] != 0 || a[i + 2] != 0 || b[i] != 255 ||
                                   b[i + 1] != 255 || b[i + 2] != 255;
              if (touched && !outside++) firstX = x, firstY = y;
            }
          }
          EXPECT_EQ(outside, 0) << "first at " << firstX << "," << firstY;
        }
      }
    }
  }
}

// Button looks: each control drawn alone into a buffer with a sentinel
// colour and a margin of 4 pixels, as paintControl's scratch buffer would be.
constexpr rgb sentinel{255, 0, 255};

rgb over(rgb base, rgb c, double alpha) {
  auto ch = [alpha](uint8_t b, uint8_t x) { return uint8_t(std::lround(b + (x - b) * alpha)); };
  return {ch(base.red, c.red), ch(base.green, c.green), ch(base.blue, c.blue)};
}

TEST_F(ScreenTest, ButtonLooksInASentinelBuffer) {
  uiState ready = sampleState("ready", "en");
  uiState offline = sampleState("offline", "en");
  uiState busy = sampleState("downloading", "en");
  busy.language = "en";
  uiState running = sampleState("running", "en");
  uiState failed = offline;
  const rect play{712, 488, 932, 548}, check{640, 492, 692, 544}, language{835, 30, 948, 62};
  const rgb nightOver = over(sentinel, night, 183 / 255.0);
  struct Case {
    const char* name;
    Control id;
    rect r;
    uiState s;
    ControlFlags f;
    bool menu;
    double px, py;  // probe, relative to the control's top-left
    rgb want;
    int tolerance;
  } cases[] = {
      {"play solid", Control::play, play, ready, {true}, false, 110, 8, cyan, 2},
      {"play solid hovered",
       Control::play,
       play,
       ready,
       {true, true},
       false,
       110,
       8,
       {107, 214, 254},
       2},
      {"play solid pressed",
       Control::play,
       play,
       ready,
       {true, true, true},
       false,
       110,
       8,
       {70, 185, 227},
       2},
      {"play solid focus ring",
       Control::play,
       play,
       ready,
       {true, false, false, true},
       false,
       110,
       4,
       over(cyan, abyss, 0.85),
       12},
      {"play solid no ring", Control::play, play, ready, {true}, false, 110, 4, cyan, 2},
      {"play outline",
       Control::play,
       play,
       offline,
       {true},
       false,
       110,
       8,
       over(sentinel, cyan, 25 / 255.0),
       3},
      {"play outline hovered",
       Control::play,
       play,
       offline,
       {true, true},
       false,
       110,
       8,
       over(sentinel, cyan, 45 / 255.0),
       3},
      {"play outline edge", Control::play, play, offline, {true}, false, 110, 0, cyan, 30},
      {"play disabled busy", Control::play, play, busy, {false}, false, 110, 8, dusk, 2},
      {"play running", Control::play, play, running, {false}, false, 110, 8, runningFill, 2},
      {"play running edge", Control::play, play, running, {false}, false, 110, 0, runningEdge, 30},
      {"check", Control::check, check, ready, {true}, false, 26, 6, dusk, 2},
      {"check hovered", Control::check, check, ready, {true, true}, false, 26, 6, hoveredFill, 2},
      {"check pressed",
       Control::check,
       check,
       ready,
       {true, true, true},
       false,
       26,
       6,
       pressedFill,
       2},
      {"check focus ring",
       Control::check,
       check,
       ready,
       {true, false, false, true},
       false,
       26,
       2,
       over(dusk, cyan, 0.9),
       40},
      {"retry", Control::check, {587, 492, 712, 544}, failed, {true}, false, 62, 6, dusk, 2},
      {"language", Control::language, language, ready, {true}, false, 105, 16, nightOver, 3},
      {"language edge", Control::language, language, ready, {true}, false, 56, 0, edge, 30},
      {"language hovered edge",
       Control::language,
       language,
       ready,
       {true, true},
       false,
       56,
       0,
       hoverEdge,
       30},
      {"language menu open",
       Control::language,
       language,
       ready,
       {true, true},
       true,
       56,
       0,
       cyan,
       40},
      {"language focus ring",
       Control::language,
       language,
       ready,
       {true, false, false, true},
       false,
       56,
       2,
       over(nightOver, cyan, 0.8),
       40},
      {"language no ring while open",
       Control::language,
       language,
       ready,
       {true, false, false, true},
       true,
       56,
       2,
       nightOver,
       6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int margin = 4;
    const int w = c.r.Right - c.r.Left + 2 * margin, h = c.r.Bottom - c.r.Top + 2 * margin;
    auto buffer = newDIB(w, h);
    ASSERT_TRUE(buffer);
    auto px = buffer->pixels();
    for (size_t i = 0; i + 3 < px.size(); i += 4) {
      px[i] = sentinel.blue;
      px[i + 1] = sentinel.green;
      px[i + 2] = sentinel.red;
    }
    ScreenInput input;
    input.menuOpen = c.menu;
    input.clock.animation = previewAnimationSeconds;
    FrameRecord record;
    const ScreenPainter p{
        painterOn(*buffer, text(), 1, double(c.r.Left - margin), double(c.r.Top - margin)), input,
        record};
    drawControl(p, c.id, c.r, c.s, c.f);
    GdiFlush();
    auto at = [&](int x, int y) {
      const uint8_t* b = px.data() + (size_t(y) * w + x) * 4;
      return rgb{b[2], b[1], b[0]};
    };
    Image look(w, h);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const rgb v = at(x, y);
        uint8_t* d = look.at(x, y);
        d[0] = v.red, d[1] = v.green, d[2] = v.blue, d[3] = 255;
      }
    }
    test::writeFile(test::artefactDir("screen") / ("button-" + std::string(c.name) + ".png"),
                    encodePNG(look));
    EXPECT_TRUE(similarNear(look, margin + int(c.px), margin + int(c.py), c.want, c.tolerance));
    // Nothing outside the control, nor in its rounded-off corners; the
    // outline may reach one pixel right and below (Wine's pens, as above).
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        if (x >= margin && x <= w - margin && y >= margin && y <= h - margin) continue;
        ASSERT_EQ(at(x, y), sentinel) << x << "," << y;
      }
    }
    EXPECT_EQ(at(margin, margin), sentinel);
    EXPECT_EQ(at(w - margin - 1, h - margin - 1), sentinel);
  }
}

}  // namespace
}  // namespace tarro
