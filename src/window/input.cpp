#include "window/input.h"

#include <optional>

#include "base/languages.h"

namespace tarro {

MenuKeyResult menuKey(MenuKeys& menu, unsigned key) {
  MenuKeyResult r;
  if (!menu.open) return r;
  const int n = static_cast<int>(languages().size());
  switch (key) {
    case keyReturn:
    case keySpace:
      if (menu.index >= 0 && menu.index < n) r.choose = languages()[menu.index].code;
      r.close = true;
      break;
    case keyEscape:
      r.close = true;
      break;
    case keyUp:
      menu.index = (n + menu.index - 1) % n;
      break;
    case keyDown:
      menu.index = (menu.index + 1) % n;
      break;
    default:
      return r;
  }
  r.consumed = true;
  return r;
}

int menuRowOfLink(std::string_view linkId) {
  constexpr std::string_view prefix = "lang:";
  if (!linkId.starts_with(prefix)) return -1;
  linkId.remove_prefix(prefix.size());
  const std::optional<size_t> row = languageIndex(linkId);
  return row ? static_cast<int>(*row) : -1;
}

Command enterCommand(Focus focus, const ControlRow& shown) {
  switch (focus) {
    case Focus::checkButton:
      return shown.checkShown() ? commandOf(Control::check, shown) : cmdPlay;
    case Focus::languageButton:
      return commandOf(Control::language, shown);
    case Focus::elsewhere:
      break;
  }
  return cmdPlay;
}

}  // namespace tarro
