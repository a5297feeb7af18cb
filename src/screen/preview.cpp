#include "screen/preview.h"

namespace tarro {

uiState previewState() {
  uiState s;
  s.progress = {Phase::downloading, 412000000, 664000000, 18400000};
  s.busy = true;
  s.language = std::string(sampleLanguage);
  s.version = "1.3.3";
  s.target = "1.3.4";
  s.news = defaultNews();
  s.newsVersion = "1.3.4";
  return s;
}

}  // namespace tarro
