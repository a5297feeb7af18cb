#include "screen/dock_model.h"

#include <cmath>
#include <cstdio>

#include "screen/looks.h"
#include "screen/panel_model.h"
#include "ui/controls.h"
#include "ui/strings.h"

namespace tarro {

Halo playHalo(const ControlRects& rects) {
  const rect& b = rects.play;
  return {{b.Left + 6.0, b.Top + 12.0, b.Right - 6.0, b.Bottom + 6.0}, 14, 0.3, 16};
}

namespace {

constexpr std::string_view dotSeparator = " \u00B7 ";

// The format must take exactly one double. Text beyond 63 characters is cut off, not written past
// the buffer.
std::string printed(const char* format, double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

// A modulo that stays in [0, m) for any finite t, and 0 when m is not
// positive (a track squeezed to nothing must not divide by zero).
double wrapAround(double v, double m) {
  // The negated test also catches a NaN length, which m <= 0 would let through.
  if (!(m > 0) || !std::isfinite(v)) return 0;
  double r = std::fmod(v, m);
  // fmod keeps the sign of v: -30 over 100 gives -30, which becomes 70.
  return r < 0 ? r + m : r;
}

}  // namespace

double dockContentRightOfPlay(const ControlRects& rects) { return rects.play.Left - 20.0; }

double dockContentRight(const ControlRects& rects, bool besidePlay) {
  return besidePlay ? dockContentRightOfPlay(rects) : rects.check.Left - 20.0;
}

double dockContentRight(const ControlRects& rects, const uiState& s) {
  return dockContentRight(rects, !controlsOf(s).checkShown());
}

DockProgress dockProgress(const uiState& s) {
  DockProgress d;
  const Phase p = s.phase();
  d.label = translate(s.language, titleKey(p));
  if ((p == Phase::downloading || p == Phase::paused) && !s.target.empty()) {
    d.label += " " + shownVersion(s.target);
  }
  // A negative total is a report without a byte count, like zero: the comet.
  d.determinate = s.progress.Total > 0;
  d.fraction = d.determinate ? s.fraction() : 0;
  if (d.determinate) {
    d.percent = printed("%.0f %%", 100 * s.fraction());
    d.left = formatTransfer(s.progress.Done, s.progress.Total);
    if (s.progress.Speed > 0 && p == Phase::downloading) {
      d.left += printed(" \u00B7 %.1f MB/s", s.progress.Speed / 1000000);
      double seconds = s.progress.secondsLeft();
      // A crawl of a few bytes a second would overflow the integer.
      seconds = std::min(seconds, 359999.0);
      d.right = remainingText(s.language, formatETA(static_cast<int64_t>(seconds)));
    }
    // Paused: the figures join the status line, and the line under the bar
    // says what to do about it and whether the game can wait.
    if (p == Phase::paused) {
      d.label += std::string(dotSeparator) + d.left;
      d.left = s.hint();
    }
  } else {
    d.left = s.hint();
  }
  return d;
}

// A filled length of 300 makes a lap of 420 units, about 2.3 seconds at 180 units a second.
double shimmerOffset(double t, double filled) { return wrapAround(180 * t, filled + 120); }

double cometOffset(double t, double track) { return wrapAround(260 * t, track + 120); }

std::string factsLine(const uiState& s, std::string_view launcherVersion) {
  std::string line;
  auto add = [&line](std::string part) {
    if (!line.empty()) line += dotSeparator;
    line += part;
  };
  if (!s.version.empty())
    add(translate(s.language, TextKey::factGame) + " " + shownVersion(s.version));
  add(translate(s.language, TextKey::factLauncher) + " " + std::string(launcherVersion));
  if (s.checkedAt != TimePoint{})
    add(translate(s.language, TextKey::checked) + " " + clockText(s.checkedAt));
  return line;
}

DockSummary dockSummary(const uiState& s, std::string_view launcherVersion) {
  return dockSummary(s, launcherVersion, now());
}

DockSummary dockSummary(const uiState& s, std::string_view launcherVersion, TimePoint at) {
  DockSummary d;
  d.content = controlsOf(s).dock;
  switch (d.content) {
    case DockContent::failure:
      d.colour = coral;
      d.title = translate(s.language, titleKey(s.shownReason()));
      d.detail = s.hint();
      break;
    case DockContent::running: {
      d.colour = gold;
      d.title = translate(s.language, TextKey::running);
      CardMeta meta = cardMeta(s, at);
      d.detail = meta.left.empty() ? s.hint() : meta.left + std::string(dotSeparator) + meta.right;
      break;
    }
    case DockContent::ready:
      d.colour = green;
      d.title = translate(s.language, titleKey(s.phase()));
      d.detail = factsLine(s, launcherVersion);
      break;
    case DockContent::progress:
      // Busy: the dock shows its progress view instead.
      d.content = DockContent::idle;
      [[fallthrough]];
    case DockContent::idle:
      d.colour = green;
      d.title = translate(s.language, TextKey::error);
      d.detail = s.hint();
      break;
  }
  return d;
}

}  // namespace tarro
