#pragma once
// settings.json in the install root, beside language.json: the player's
// choices that outlive a start. Read leniently (a member that does not
// read keeps its default, the others still count) and written atomically.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tarro {

inline constexpr std::string_view settingsFileName = "settings.json";

struct PlayerSettings {
  int64_t DownloadLimit = 0;  // bytes per second, 0 for none
  bool Paused = false;
  // The release channel the player chose; empty is the build's own.
  std::string Channel;
  template <class V>
  void fields(V& v) {
    v("downloadLimit", DownloadLimit);
    v("paused", Paused);
    v("channel", Channel);
  }
};

// The saved settings; defaults for a missing file and for each member that
// does not read.
PlayerSettings readSettings(const std::string& installRoot);
Error writeSettings(const std::string& installRoot, const PlayerSettings& settings);

}  // namespace tarro
