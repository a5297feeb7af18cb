// The JSON reader under every file the launcher reads: the parse itself, and
// decoding into a record with every kind of field the codec supports, whose
// written form must read back to itself.
#include <map>
#include <optional>
#include <vector>

#include "fuzz_support.h"

using namespace tarro;

namespace {

struct Inner {
  std::string Name;
  int64_t Count = 0;
  template <class V>
  void fields(V& v) {
    v("name", Name);
    v("count", Count, json::omitEmpty);
  }
};

struct Probe {
  std::string Text;
  bool Flag = false;
  int64_t Big = 0;
  int32_t Middle = 0;
  uint8_t Small = 0;
  uint32_t Unsigned = 0;
  double Real = 0;
  std::vector<std::string> List;
  std::map<std::string, int64_t> Table;
  std::optional<Inner> Maybe;
  std::vector<Inner> Records;
  std::map<std::string, std::vector<Inner>> Nested;
  template <class V>
  void fields(V& v) {
    v("text", Text);
    v("flag", Flag);
    v("big", Big);
    v("middle", Middle);
    v("small", Small);
    v("unsigned", Unsigned);
    v("real", Real);
    v("list", List);
    v("table", Table);
    v("maybe", Maybe, json::omitEmpty);
    v("records", Records);
    v("nested", Nested);
  }
};

size_t depth(const json::Value& v) {
  size_t deepest = 0;
  for (const auto& item : v.items) deepest = std::max(deepest, depth(item));
  for (const auto& [name, member] : v.members) deepest = std::max(deepest, depth(member));
  bool container = v.type == json::Value::Type::array || v.type == json::Value::Type::object;
  return deepest + (container ? 1 : 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input = fuzz::text(data, size);
  if (auto value = json::parse(input)) {
    fuzz::require(depth(*value) <= 512, "nesting stays within the limit");
    // A document is one value and white space: whatever the reader took as
    // the end of the input, a letter after it must make the text invalid.
    fuzz::require(!json::parse(std::string(input) + " x"), "nothing after the value");
    fuzz::require(input.find('\0') == std::string_view::npos, "no NUL byte outside a string");
  }

  Probe probe;
  if (json::decodeInto(input, probe)) return 0;
  // JSON reads "-0" as the integer 0; the sign of a zero is not data.
  if (probe.Real == 0) probe.Real = 0;
  std::string once = json::encodeCompact(probe);
  Probe back;
  Error e = json::decodeInto(once, back);
  fuzz::require(!e, "what the writer writes, the reader reads");
  fuzz::require(json::encodeCompact(back) == once, "written, read and written again: same bytes");
  return 0;
}
