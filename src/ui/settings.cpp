#include "ui/settings.h"

#include <mutex>

#include "platform/fs.h"
#include "update/release/json.h"
#include "update/transfer/atomic_file.h"

namespace tarro {

Settings parseSettings(std::string_view bytes) {
  Settings settings;
  // A member of the wrong type is skipped and the others still apply: one
  // member a tool got wrong costs only that member.
  (void)json::decodeInto(bytes, settings);
  // A negative rate is no rate; the default (no limit) stands in for it.
  if (settings.DownloadLimit < 0) settings.DownloadLimit = 0;
  return settings;
}

int64_t nextDownloadLimit(int64_t current) {
  if (current <= 0) return downloadLimitChoices[1];
  for (int64_t choice : downloadLimitChoices) {
    if (choice > current) return choice;
  }
  return 0;
}

Settings readSettings(const std::string& installRoot) {
  if (installRoot.empty()) return {};
  Result<std::string> data = readFile(joinPath(installRoot, settingsFileName));
  if (!data) return {};
  return parseSettings(*data);
}

Error writeSettings(const std::string& installRoot, const Settings& settings) {
  return atomicJSON(joinPath(installRoot, settingsFileName), settings);
}

Error changeSettings(const std::string& installRoot, const std::function<void(Settings&)>& change) {
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  Settings settings = readSettings(installRoot);
  change(settings);
  return writeSettings(installRoot, settings);
}

}  // namespace tarro
