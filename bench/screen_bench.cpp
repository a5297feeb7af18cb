// The cost of composing one whole frame (render), of a download's tick on a
// kept frame (composeChanges: the bar and the figures, or the bar alone), of
// painting the play button whole (drawControl over its piece of the frame)
// and of a busy tick's play button (the spinner over its kept look), each
// beside one BitBlt of the whole buffer, the least a frame can cost,
// measured the same way.
//   screen_bench [frames per figure, default 60]
#include <cstdio>
#include <cstdlib>

#ifdef _WIN32
#include <windows.h>

#include <chrono>
#include <optional>

#include "draw/background.h"
#include "draw/canvas.h"
#include "draw/dib.h"
#include "draw/text_caches.h"
#include "screen/buttons.h"
#include "screen/compose.h"
#include "screen/panels.h"
#include "screen/preview.h"
#include "screen/screen_input.h"
#include "ui/ui_state.h"

namespace tarro {
namespace {

template <class F>
double millisecondsPer(int n, F&& f) {
  f();  // the first call builds fonts and caches
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < n; ++i) f();
  GdiFlush();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
             .count() /
         n;
}

void setState(const uiState& s) {
  std::lock_guard lock(uiMutex);
  sharedState = s;
}

int run(int n) {
  if (!startGdiplus()) return std::fprintf(stderr, "GDI+ did not start\n"), 1;
  setScreenSettings({"", "", "1.0.10", "false", "https://www.tarromerund.invalid/", "", ""});
  uiState ready = previewState();
  ready.busy = false;
  ready.ready = true;
  ready.progress = {Phase::ready};
  ready.checkedAt = now();
  const uiState& idle = ready;
  const uiState downloading = previewState();

  std::printf("%-28s %10s %10s %8s\n", "figure", "ms", "BitBlt ms", "ratio");
  // No pointer, no menu: the frame a download shows most of the time.
  ScreenInput input;
  FrameRecord record;
  for (auto [w, h] : {std::pair{980, 620}, std::pair{1960, 1240}}) {
    Background background;
    TextCaches cache;
    background.load(w, h);
    const dib* art = background.buffer();
    auto frame = newDIB(w, h);
    auto target = newDIB(w, h);
    if (!frame || !target) return std::fprintf(stderr, "no %dx%d buffer\n", w, h), 1;
    const double blit = millisecondsPer(n, [&] {
      BitBlt(static_cast<HDC>(target->dc), 0, 0, w, h, static_cast<HDC>(frame->dc), 0, 0, SRCCOPY);
    });
    for (auto [name, state] : {std::pair{"idle", &idle}, std::pair{"downloading", &downloading}}) {
      setState(*state);
      const double ms =
          millisecondsPer(n, [&] { render(*frame, art, cache, false, *state, input, record); });
      char label[64];
      std::snprintf(label, sizeof label, "render %s %dx%d", name, w, h);
      std::printf("%-28s %10.3f %10.3f %8.1f\n", label, ms, blit, ms / blit);
    }
    // What a download's tick composes: the frame kept, the bar moved on by
    // the tick's animation frame and the figures advanced by one report.
    {
      ComposedFrame composed;
      uiState s = downloading;
      auto nextTick = [&input] {
        input.clock.tick += 1;
        input.clock.animation = 1.25 + input.clock.tick * 0.033;
      };
      const double ms = millisecondsPer(n, [&] {
        nextTick();
        s.progress.Done += 1 << 20;
        (void)composeChanges(*frame, art, cache, composed, frameModel(s, input), record);
      });
      char label[64];
      std::snprintf(label, sizeof label, "tick downloading %dx%d", w, h);
      std::printf("%-28s %10.3f %10.3f %8.1f\n", label, ms, blit, ms / blit);
      const double bar = millisecondsPer(n, [&] {
        nextTick();
        (void)composeChanges(*frame, art, cache, composed, frameModel(s, input), record);
      });
      std::snprintf(label, sizeof label, "tick bar only %dx%d", w, h);
      std::printf("%-28s %10.3f %10.3f %8.1f\n", label, bar, blit, bar / blit);
    }
    // paintControl's work for the play button: a scratch buffer of its size,
    // its background copied from the frame, the look drawn, the copy out.
    setState(idle);
    const double s = w / 980.0;
    const rect r{712, 488, 932, 548};
    const tarro::rect px = painter{nullptr, s, 0, 0}.rect(r.Left, r.Top, r.Right, r.Bottom);
    const int bw = px.Right - px.Left, bh = px.Bottom - px.Top;
    const uiState snap = snapshot();
    const double paint = millisecondsPer(n, [&] {
      auto scratch = newDIB(bw, bh);
      BitBlt(static_cast<HDC>(scratch->dc), 0, 0, bw, bh, static_cast<HDC>(frame->dc), px.Left,
             px.Top, SRCCOPY);
      const ScreenPainter p{painterOn(*scratch, cache, s, px.Left / s, px.Top / s), input, record};
      drawControl(p, Control::play, r, snap, ControlFlags{true, true});
      BitBlt(static_cast<HDC>(target->dc), px.Left, px.Top, bw, bh, static_cast<HDC>(scratch->dc),
             0, 0, SRCCOPY);
    });
    char label[64];
    std::snprintf(label, sizeof label, "paintControl play %dx%d", w, h);
    std::printf("%-28s %10.3f %10.3f %8.1f\n", label, paint, blit, paint / blit);
    // A busy tick's play button: its kept look without the spinner copied,
    // the spinner drawn over it, the copy out.
    setState(downloading);
    const uiState busy = snapshot();
    auto face = newDIB(bw, bh);
    auto work = newDIB(bw, bh);
    if (!face || !work) return std::fprintf(stderr, "no button buffers\n"), 1;
    SpinnerPlace place;
    drawControl({painterOn(*face, cache, s, px.Left / s, px.Top / s), input, record}, Control::play,
                r, busy, ControlFlags{false, false}, &place);
    const double spin = millisecondsPer(n, [&] {
      BitBlt(static_cast<HDC>(work->dc), 0, 0, bw, bh, static_cast<HDC>(face->dc), 0, 0, SRCCOPY);
      drawSpinner({painterOn(*work, cache, s, px.Left / s, px.Top / s), input, record}, place);
      BitBlt(static_cast<HDC>(target->dc), px.Left, px.Top, bw, bh, static_cast<HDC>(work->dc), 0,
             0, SRCCOPY);
    });
    std::snprintf(label, sizeof label, "busy play spinner %dx%d", w, h);
    std::printf("%-28s %10.3f %10.3f %8.1f\n", label, spin, blit, spin / blit);
  }
  return 0;
}

}  // namespace
}  // namespace tarro

int main(int argc, char** argv) { return tarro::run(argc > 1 ? std::atoi(argv[1]) : 60); }

#else

int main() {
  std::fprintf(stderr, "screen_bench draws with GDI and GDI+: run the Windows build under Wine\n");
  return 1;
}

#endif
