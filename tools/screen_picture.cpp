// Renders the launcher screen in the idle, ready state (game installed,
// checked a moment ago) to a PNG file, for docs/running.md and for people who
// want to see a language without starting the window.
//   screen_picture <out.png> [language code, default en] [width, default 980]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "base/build_settings.h"
#include "base/languages.h"
#include "base/wide.h"
#include "screen/preview.h"
#include "screen/screen_input.h"
#include "ui/ui_state.h"

int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args = tarro::narrowArguments(argc, argv);
  if (args.empty()) {
    std::fprintf(stderr, "usage: screen_picture <out.png> [language] [width]\n");
    return 2;
  }
  const std::string language =
      args.size() > 1 ? args[1] : std::string(tarro::sourceLanguage().code);
  if (!tarro::validLanguage(language)) {
    std::fprintf(stderr, "unknown language %s\n", language.c_str());
    return 2;
  }
  const int width = args.size() > 2 ? std::atoi(args[2].c_str()) : 980;
  if (width < 98 || width > 9800) {
    std::fprintf(stderr, "width must be between 98 and 9800\n");
    return 2;
  }
  tarro::setScreenSettings(tarro::buildSettings());
  tarro::uiState s;
  s.progress.Phase = tarro::Phase::ready;
  s.ready = true;
  s.language = language;
  s.version = "1.3.4";
  s.target = "1.3.4";
  // A fixed check time keeps the picture the same from one run to the next.
  std::time_t today = std::time(nullptr);
  std::tm at = *std::localtime(&today);
  at.tm_hour = 9;
  at.tm_min = 41;
  at.tm_sec = 0;
  s.checkedAt = std::chrono::system_clock::from_time_t(std::mktime(&at));
  s.news = tarro::defaultNews();
  s.newsVersion = "1.3.4";
  tarro::ScreenInput input;
  input.clock.animation = tarro::previewAnimationSeconds;
  const tarro::Error e = tarro::renderPNG(args[0], width, width * 620 / 980, s, input);
  if (e) {
    std::fprintf(stderr, "%s\n", e.message().c_str());
    return 1;
  }
  return 0;
}
