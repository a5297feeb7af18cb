#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <tuple>
#include <unordered_map>

#include "base/wide.h"
#include "draw/painter.h"
#include "draw/text_caches.h"
#include "draw/text_layout.h"

namespace tarro {

namespace {

HDC hdc(const painter& p) { return static_cast<HDC>(p.dc); }

// Every text reaching here went through cleanText, so it has no NUL and
// always converts.
std::wstring units(std::string_view clean) { return wide(clean).value_or(std::wstring()); }

// Width of text that is already clean (no NUL, valid UTF-8), as txt draws
// it. The run is measured without character extra and the extra that txt
// sets is added once per UTF-16 unit: GDI's measure would include the extra
// already, and adding it on top of that again made every spaced caption
// look wider than it is, so fit cut captions that had room to spare.
double measureUncached(const painter& p, const std::string& text, const ts& t) {
  HGDIOBJ previous = static_cast<HGDIOBJ>(p.selectFont(text, t));
  SetTextCharacterExtra(hdc(p), 0);
  RECT r{0, 0, 100000, 1000};
  std::wstring w = units(text);
  DrawTextW(hdc(p), w.c_str(), -1, &r, DT_CALCRECT | DT_NOPREFIX | DT_SINGLELINE);
  SelectObject(hdc(p), previous);
  double s = p.s > 0 ? p.s : 1;
  return (r.right + double(roundedPixels(t.spacing * s)) * double(utf16Units(text))) / s;
}

double measureClean(const painter& p, const std::string& text, const ts& t) {
  char style[96];
  std::snprintf(style, sizeof style, "%.17g|%d|%d|%.17g|%.17g|", t.size, t.weight, t.head ? 1 : 0,
                t.spacing, p.s);
  std::string key = style + text;
  auto& widths = p.cache->widths;
  if (auto hit = widths.find(key); hit != widths.end()) return hit->second;
  const double width = measureUncached(p, text, t);
  if (widths.size() >= TextCaches::widthLimit) widths.clear();
  widths.emplace(std::move(key), width);
  return width;
}

}  // namespace

TextCaches::~TextCaches() { flush(); }

void* TextCaches::font(int px, int weight, std::string_view face) {
  px = std::clamp(px, minFontPixels, maxFontPixels);
  auto key = std::make_tuple(px, weight, std::string(face));
  auto it = fonts_.find(key);
  if (it != fonts_.end() && it->second) return it->second;
  LOGFONTW lf{};
  lf.lfHeight = -px;
  lf.lfWeight = weight;
  lf.lfCharSet = DEFAULT_CHARSET;
  lf.lfQuality = CLEARTYPE_QUALITY;
  std::wstring name = units(face);
  name.resize(std::min<size_t>(name.size(), LF_FACESIZE - 1));
  std::copy(name.begin(), name.end(), lf.lfFaceName);
  // A null handle is kept too; the next request for the key tries again.
  HFONT font = CreateFontIndirectW(&lf);
  fonts_[key] = font;
  return font;
}

void TextCaches::flush() {
  for (auto& [key, font] : fonts_) {
    if (font) DeleteObject(static_cast<HFONT>(font));
  }
  fonts_.clear();
  faces.clear();
  wraps.clear();
  widths.clear();
}

std::string_view painter::face(std::string_view text, const ts& t) const {
  if (!t.head) return bodyFace;
  std::string clean = cleanText(text);
  auto& faces = cache->faces;
  auto it = faces.find(clean);
  if (it == faces.end()) {
    HGDIOBJ previous = SelectObject(hdc(*this), static_cast<HFONT>(cache->font(20, 700, headFace)));
    wchar_t chosen[64] = {};
    bool covered = GetTextFaceW(hdc(*this), 64, chosen) > 0 && units(headFace) == chosen;
    std::wstring w = units(clean);
    if (covered && !w.empty()) {
      std::vector<WORD> glyphs(w.size());
      DWORD n = GetGlyphIndicesW(hdc(*this), w.c_str(), static_cast<int>(w.size()), glyphs.data(),
                                 GGI_MARK_NONEXISTING_GLYPHS);
      covered = n != GDI_ERROR &&
                std::none_of(glyphs.begin(), glyphs.end(), [](WORD g) { return g == 0xFFFF; });
    }
    SelectObject(hdc(*this), previous);
    it = faces.emplace(std::move(clean), covered).first;
  }
  return it->second ? headFace : bodyFace;
}

void* painter::selectFont(std::string_view text, const ts& t) const {
  const int px = std::clamp<int>(roundedPixels(t.size * s), minFontPixels, maxFontPixels);
  int weight = t.weight == 0 ? FW_NORMAL : t.weight;
  HFONT font = static_cast<HFONT>(cache->font(px, weight, face(text, t)));
  return SelectObject(hdc(*this), font);
}

void painter::spacing(const ts& t) const {
  SetTextCharacterExtra(hdc(*this), roundedPixels(t.spacing * s));
}

void painter::txt(std::string_view text, double x0, double y0, double x1, double y1, const ts& t,
                  rgb c, unsigned flags) const {
  tarro::rect mapped = rect(x0, y0, x1, y1);
  RECT r{mapped.Left, mapped.Top, mapped.Right, mapped.Bottom};
  // DrawTextW keeps to the rectangle: one wholly outside the context's clip
  // (a frame composed again in pieces) would draw nothing anyway.
  if (!RectVisible(hdc(*this), &r)) return;
  std::string clean = cleanText(text);
  HGDIOBJ previous = static_cast<HGDIOBJ>(selectFont(clean, t));
  SetBkMode(hdc(*this), TRANSPARENT);
  SetTextColor(hdc(*this), colorRef(c));
  spacing(t);
  std::wstring w = units(clean);
  DrawTextW(hdc(*this), w.c_str(), -1, &r, flags | DT_NOPREFIX);
  SetTextCharacterExtra(hdc(*this), 0);
  SelectObject(hdc(*this), previous);
}

double painter::w(std::string_view text, const ts& t) const {
  return measureClean(*this, cleanText(text), t);
}

std::string painter::fit(std::string_view text, const ts& t, double width) const {
  return fitText(cleanText(text), width,
                 [&](std::string_view x) { return measureClean(*this, std::string(x), t); });
}

std::vector<std::string> painter::wrap(std::string_view text, const ts& t, double width,
                                       int lines) const {
  WrapCache::Key key{std::string(text), t, width, s, lines};
  if (const auto* hit = cache->wraps.find(key)) return *hit;
  std::vector<std::string> result =
      wrapText(cleanText(text), width, lines,
               [&](std::string_view x) { return measureClean(*this, std::string(x), t); });
  cache->wraps.store(std::move(key), result);
  return result;
}

}  // namespace tarro
