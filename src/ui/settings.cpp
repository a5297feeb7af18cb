#include "ui/settings.h"

#include "platform/fs.h"
#include "update/release/json.h"
#include "update/transfer/atomic_file.h"

namespace tarro {

PlayerSettings readSettings(const std::string& installRoot) {
  PlayerSettings s;
  auto data = readFile(joinPath(installRoot, std::string(settingsFileName)));
  // A member of the wrong type is skipped and keeps its default; the
  // others still count.
  if (data) (void)json::decodeInto(*data, s);
  if (s.DownloadLimit < 0) s.DownloadLimit = 0;
  return s;
}

Error writeSettings(const std::string& installRoot, const PlayerSettings& settings) {
  return atomicJSON(joinPath(installRoot, std::string(settingsFileName)), settings);
}

}  // namespace tarro
