/*
 * Turns the publisher's news JSON into ReleaseNews, or into an error that names the file and the
 * slip. The bytes are parsed once to check the member names, then decoded again into ReleaseNews,
 * which valid() judges. Only when valid() refuses are the rules walked once more to word the
 * complaint.
 */
#include "app/news_file.h"

#include "base/languages.h"
#include "base/text.h"
#include "base/wide.h"
#include "platform/fs.h"
#include "update/release/json.h"

namespace tarro {

namespace {

std::string knownCodes() {
  std::string codes;
  for (const Language& l : languages()) codes += (codes.empty() ? "" : ", ") + std::string(l.code);
  return codes;
}

// The first rule of ReleaseNews::valid that the news break, in words.
std::string brokenRule(const ReleaseNews& news) {
  const Language& source = sourceLanguage();
  if (news[source.code].empty()) {
    return std::string(source.code) +
           " needs an item: launchers show it for every language without news";
  }
  for (const Language& l : languages()) {
    const std::string code(l.code);
    const auto& items = news[l.code];
    // These limits restate what valid() enforces, so a change there belongs here too; a rule not
    // spelled out here ends in the general text at the bottom.
    if (items.size() > 5) {
      return code + " has " + std::to_string(items.size()) + " items, at most 5";
    }
    for (size_t i = 0; i < items.size(); ++i) {
      const std::string item = code + " item " + std::to_string(i + 1);
      // Counted in code points, not bytes: a title of 120 "ü" takes 240 bytes in UTF-8 and still
      // fits.
      const size_t title = codePointCount(items[i].Title);
      if (title < 1 || title > 120) {
        return item + ": the title has " + std::to_string(title) + " characters, 1 to 120";
      }
      const size_t text = codePointCount(items[i].Text);
      if (text > 240) {
        return item + ": the text has " + std::to_string(text) + " characters, at most 240";
      }
    }
  }
  return "the news rules";
}

}  // namespace

Result<ReleaseNews> decodeNewsFile(std::string_view data, const std::string& path) {
  const std::string where = "news file " + controlsEscaped(path) + ": ";
  auto document = json::parse(data);
  if (!document) return fail(where + document.error().message());
  if (document->type != json::Value::Type::object) {
    return fail(where + "want a JSON object with a list of items per language code");
  }
  // The reading rules would skip a member no language matches; here it is a
  // publisher's slip ("fr", "en-GB") whose news would never show.
  for (const json::Member& m : document->members) {
    bool known = false;
    for (const Language& l : languages()) known = known || json::nameMatches(m.name, l.code);
    if (!known) {
      return fail(where + "no launcher language \"" + controlsEscaped(m.name) +
                  "\" (the codes: " + knownCodes() + ")");
    }
  }
  ReleaseNews news;
  // Starts from the text again; the parsed document served only the checks of shape and names.
  if (Error e = json::decodeInto(data, news)) return fail(where + e.message());
  if (!news.valid()) return fail(where + brokenRule(news));
  return news;
}

Result<ReleaseNews> readNewsFile(const std::string& path) {
  auto data = readFile(path);
  // A read error goes out as it is, without the "news file" prefix that decodeNewsFile puts before
  // its own.
  if (!data) return fail(data.error());
  return decodeNewsFile(*data, path);
}

}  // namespace tarro
