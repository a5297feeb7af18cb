#include "screen/panel_views.h"

#include "screen/dock_model.h"
#include "screen/layout.h"
#include "ui/strings.h"

namespace tarro {

PillView pillView(const uiState& s) {
  const ServerStatus status = serverStatus(s);
  return {status.text, {status.red, status.green, status.blue}, status.halo, downloadLimitText(s)};
}

HeroView heroView(const uiState& s, std::string_view hoverLink) {
  auto text = [&s](TextKey key) { return translate(s.language, key); };
  HeroView v;
  v.texts = {text(TextKey::label),       text(TextKey::title),      text(TextKey::subtitle),
             text(TextKey::mobileTitle), text(TextKey::mobileNote), text(TextKey::iosSmall),
             text(TextKey::androidSmall)};
  if (hoverLink == "ios" || hoverLink == "android") v.hovered = std::string(hoverLink);
  return v;
}

NewsView newsView(const uiState& s) {
  NewsView v;
  v.items = s.newsItems();
  if (v.items.empty()) return v;
  v.heading = translate(s.language, TextKey::news);
  if (!s.newsVersion.empty()) v.version = "v" + shownVersion(s.newsVersion);
  return v;
}

FooterView footerView(const uiState& s, std::string_view host, std::string_view hoverLink) {
  FooterView v;
  const auto [check, play] = footerHints(s);
  v.texts = {translate(s.language, TextKey::secure), check, play, std::string(host)};
  v.webHovered = !host.empty() && hoverLink == "web";
  return v;
}

DockView dockView(const uiState& s, std::string_view launcherVersion, TimePoint at,
                  std::string_view hoverLink) {
  DockView v;
  const ControlRow row = controlsOf(s);
  const bool busy = row.dock == DockContent::progress;
  v.frame = {busy, row.dock == DockContent::failure, row.play == PlayFace::solid,
             !row.checkShown()};
  if (busy) {
    const DockProgress d = dockProgress(s);
    v.heading = {d.label, d.percent};
    v.lines = {d.left, d.right};
    v.bar = {true, d.determinate, d.fraction, phaseColour(s.phase())};
    return v;
  }
  const DockSummary d = dockSummary(s, launcherVersion, at);
  v.summary = {d.content, d.colour, d.title, d.detail};
  if (d.content == DockContent::failure) {
    v.summary.logs = translate(s.language, TextKey::linkLogs);
    v.logsHovered = hoverLink == "logs";
  }
  return v;
}

MenuView menuView(const uiState& s, const ScreenInput& input) {
  if (!input.menuOpen) return {};
  return {true, s.language, input.menuIndex};
}

ControlsView controlsView(const uiState& s, bool menuOpen) {
  ControlsView v;
  v.row = controlsOf(s);
  v.languageCaption = std::string(languageName(s.language));
  v.playCaption = playCaption(s);
  v.checkCaption = translate(s.language, v.row.checkCaption);
  v.disabled = disabledPlay(s);
  v.menuOpen = menuOpen;
  return v;
}

}  // namespace tarro
