// language.json as the window mode reads it at start: whatever the file
// holds, the choice is one of the table's languages, and a code the launcher
// does not know never replaces the locale's.
#include "fuzz_support.h"
#include "ui/strings.h"

using namespace tarro;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fuzz::ScratchDir root;
  fuzz::putFile(root.str("language.json"), fuzz::text(data, size));
  std::string chosen = chooseLanguage("pl-PL", root.path().string());
  fuzz::require(validLanguage(chosen), "one of the table's languages");
  if (chosen != "pl") {
    auto saved = json::decode<LanguageFile>(fuzz::text(data, size));
    fuzz::require(saved && saved->Language == chosen, "only a saved valid code overrides");
  }
  return 0;
}
