#pragma once
// The player's settings beside language.json in the install root:
//
//   { "downloadLimit": 2000000, "paused": false, "channel": "" }
//
// downloadLimit is the most bytes per second the launcher downloads (0: no
// limit), paused tells that the player paused the download (what it had
// done stays in the partial files), channel names the release channel the
// player chose ("" for the build's own). Read leniently: a missing or
// unreadable file, or a member of the wrong type or out of range, is that
// member's default, and the others still count. Written whole with the
// atomic JSON writer, so a reader never sees half of it.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tarro {

struct Settings {
  int64_t DownloadLimit = 0;
  bool Paused = false;
  std::string Channel;

  template <class V>
  void fields(V& v) {
    v("downloadLimit", DownloadLimit);
    v("paused", Paused);
    v("channel", Channel);
  }
  bool operator==(const Settings&) const = default;
};

inline constexpr std::string_view settingsFileName = "settings.json";

// The limits the window offers, in bytes per second (MB counted as 10^6
// bytes, as the dock counts them); 0 is no limit.
inline constexpr std::array<int64_t, 7> downloadLimitChoices{0,        1000000,  2000000, 5000000,
                                                             10000000, 20000000, 50000000};

// The choice after `current` in downloadLimitChoices, round to no limit; a
// limit that is none of them (set by hand) goes on to the next larger one.
int64_t nextDownloadLimit(int64_t current);

// The settings of an install root; the defaults when there are none.
Settings readSettings(const std::string& installRoot);
// The settings read leniently from a file's bytes.
Settings parseSettings(std::string_view bytes);
Error writeSettings(const std::string& installRoot, const Settings& settings);
// Reads the root's settings, applies `change` and writes them back; the
// window and the update run change members of their own, and one of these
// at a time per process keeps each change.
Error changeSettings(const std::string& installRoot, const std::function<void(Settings&)>& change);

}  // namespace tarro
