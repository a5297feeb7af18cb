#pragma once
// The one record the launcher screen is drawn from. Background tasks write it
// under uiMutex; the window thread takes a snapshot per tick or paint and
// derives every caption from that copy with the pure functions below.
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/reason.h"
#include "update/release/release.h"
#include "update/transfer/progress.h"

namespace tarro {

struct Updater;

using TimePoint = std::chrono::system_clock::time_point;

struct uiState {
  // The last report, all zero right after a run or launch starts. Its phase
  // is the state's phase: the run and the play task also set it directly
  // (self, ready, a failure); checking until something is published.
  Progress progress;
  bool busy = false;   // an update run or a game launch is under way
  bool ready = false;  // a verified installation may be started
  bool running = false;
  // The launcher is closing: no command starts anything any more. Set once,
  // before the latest run is cancelled, and never cleared.
  bool closing = false;
  std::string language;
  std::string version;           // installed game version, "" when none
  std::string target;            // game version of the last fetched release
  std::optional<Reason> reason;  // of the last failure, none when none
  TimePoint checkedAt{};         // last successful manifest fetch of this run; {} = not yet
  TimePoint runningSince{};      // when the game was reported running; {} = never
  std::shared_ptr<const ReleaseNews> news;
  std::string newsVersion;
  // The run's download speed in bytes per second, each downloading report's
  // own speed weighed in: per-chunk speeds jump about, the dock's MB/s and
  // time left should not. A new run starts it again.
  double smoothedSpeed = 0;
  // Whether the release of the last check must be installed before the
  // game may be played (Release::Required); until a check says otherwise,
  // every update is.
  bool updateRequired = true;
  // The figures of the download the player paused, shown again once a game
  // launched meanwhile has ended; none while nothing is paused.
  std::optional<Progress> pausedDownload;
  // The player's download limit in bytes per second, 0 for none (settings.json).
  int64_t downloadLimit = 0;

  // One report of the run or the play task: the progress with the smoothed
  // speed, and the game's start when it reports running.
  void apply(const Progress& report);
  // Nothing runs any more and nothing failed: the paused download when
  // there is one, else ready.
  void settleIdle();

  Phase phase() const { return progress.Phase; }
  bool failed() const { return phaseFailed(phase()); }
  // The reason the dock shows for a failure: generic when none is known.
  Reason shownReason() const { return reason.value_or(Reason::generic); }
  // Whether the play command, and the check command, would start anything
  // now: the play button and the check button of the state's row (ui/controls.h).
  bool canPlay() const;
  bool canRetry() const;

  // Share of the bar to fill, 0..1.
  double fraction() const;
  // The hint line under the status title, in the state's language.
  std::string hint() const;
  // Up to three news titles for the state's language (English as fallback).
  std::vector<std::string> newsItems() const;
  // The most items newsItems gives.
  static constexpr size_t shownNewsItems = 3;
};

// The status title and the hint line of a phase.
TextKey titleKey(Phase phase);
TextKey hintKey(Phase phase);

// The state the window shares with the update run and the play tasks, and
// its lock. Process-wide by design: those run on threads of their own that
// may outlive the window. Hold uiMutex for every access except the window
// thread's reads of sharedState.language.
extern uiState sharedState;
extern std::mutex uiMutex;

// A consistent copy of sharedState.
uiState snapshot();

// The Updater's Reports.Notify in the window mode: applies one report to sharedState.
void applyProgress(const Progress& report);

// Play button caption.
std::string playCaption(const uiState& s);
// "42 % · Tarro Merund" while a download with a known size runs, else "Tarro Merund".
std::string windowTitle(const uiState& s);
// "412.0 / 664.0 MB", or "1.50 / 2.00 GB" once the total reaches a gigabyte.
std::string formatTransfer(int64_t done, int64_t total);
// "Speed limit: No limit", "Speed limit: 5 MB/s": the header's limit choice.
std::string downloadLimitText(const uiState& s);
// "1:15", "1:02:05"; negative counts as zero.
std::string formatETA(int64_t seconds);

// The running game's facts in the dock: "Started at 09:05" and "12 min";
// both empty when the start time is unknown.
struct CardMeta {
  std::string left;
  std::string right;
};
CardMeta cardMeta(const uiState& s);
CardMeta cardMeta(const uiState& s, TimePoint at);

// The server pill. An empty text means no pill at all.
struct ServerStatus {
  std::string text;
  uint8_t red = 0, green = 0, blue = 0;  // dot colour
  bool halo = false;                     // faint ring about the dot
};
ServerStatus serverStatus(const uiState& s);

// Wall clock for checkedAt, runningSince and the playing time.
TimePoint now();
// "09:05": hours and minutes of a time in the local zone.
std::string clockText(TimePoint t);

// The animation clock: seconds since 1970 with millisecond resolution. A
// picture that must not depend on when it was made (the preview) pins its
// frame's clock instead (screen/screen_input.h).
double nowSeconds();

// The language of the built-in sample: its news has a list in it besides
// the source language's, and the preview image shows it.
inline constexpr std::string_view sampleLanguage = "sk";
// The built-in sample news: three items in the source language (English)
// and three in the sample language.
std::shared_ptr<const ReleaseNews> defaultNews();

}  // namespace tarro
