#include "update/release/json.h"

#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

#include "base/wide.h"

namespace tarro::json {

namespace {

// Deeper documents are refused rather than risking the stack on hostile files.
constexpr size_t kMaxDepth = 512;

// Builds our own tree from nlohmann's event stream: nlohmann's DOM would fold
// repeated members together and lose their order.
class TreeBuilder {
 public:
  using json = nlohmann::json;

  Value root;
  Error error;

  bool null() { return put(Value{}); }
  bool boolean(bool b) {
    Value v;
    v.type = Value::Type::boolean;
    v.boolean = b;
    return put(std::move(v));
  }
  bool number_integer(json::number_integer_t n) {
    Value v;
    v.type = Value::Type::integer;
    v.integer = n;
    v.text = std::to_string(n);
    return put(std::move(v));
  }
  bool number_unsigned(json::number_unsigned_t n) {
    Value v;
    v.type = Value::Type::unsignedInteger;
    v.unsignedInteger = n;
    v.text = std::to_string(n);
    return put(std::move(v));
  }
  bool number_float(json::number_float_t f, const std::string& text) {
    Value v;
    v.type = Value::Type::floating;
    v.floating = f;
    v.text = text;
    return put(std::move(v));
  }
  bool string(std::string& s) {
    Value v;
    v.type = Value::Type::string;
    v.text = std::move(s);
    return put(std::move(v));
  }
  bool binary(json::binary_t&) { return false; }
  bool start_object(size_t) {
    Value v;
    v.type = Value::Type::object;
    return open(std::move(v));
  }
  bool key(std::string& k) {
    pendingKey_ = std::move(k);
    return true;
  }
  bool end_object() {
    stack_.pop_back();
    return true;
  }
  bool start_array(size_t) {
    Value v;
    v.type = Value::Type::array;
    return open(std::move(v));
  }
  bool end_array() {
    stack_.pop_back();
    return true;
  }
  bool parse_error(size_t position, const std::string&, const nlohmann::detail::exception& ex) {
    std::string what = ex.what();
    // Drop nlohmann's "[json.exception.parse_error.101] " tag; keep its explanation.
    if (auto p = what.find("] "); p != std::string::npos) what = what.substr(p + 2);
    // It quotes the document where it stopped reading.
    error = Error("invalid JSON at byte " + std::to_string(position) + ": " + what).quoting(what);
    return false;
  }

 private:
  Value* place(Value v) {
    if (stack_.empty()) {
      root = std::move(v);
      return &root;
    }
    Value* parent = stack_.back();
    if (parent->type == Value::Type::array) {
      parent->items.push_back(std::move(v));
      return &parent->items.back();
    }
    parent->members.push_back({std::move(pendingKey_), std::move(v)});
    return &parent->members.back().value;
  }
  bool put(Value v) {
    place(std::move(v));
    return true;
  }
  bool open(Value v) {
    if (stack_.size() >= kMaxDepth) {
      error = Error("invalid JSON: nesting deeper than " + std::to_string(kMaxDepth));
      return false;
    }
    stack_.push_back(place(std::move(v)));
    return true;
  }

  // Pointers stay valid: a container is only appended to while it is the top.
  std::vector<Value*> stack_;
  std::string pendingKey_;
};

// Folds one code point for comparison with an ASCII field name. Only two
// non-ASCII letters fold onto ASCII ones: the long s and the Kelvin sign.
char32_t foldToASCII(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c - 'A' + 'a';
  if (c == 0x017F) return 's';
  if (c == 0x212A) return 'k';
  return c;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of a "\uXXXX" escape starting at i, or -1.
int escapedUnit(std::string_view s, size_t i) {
  if (i + 6 > s.size() || s[i] != '\\' || s[i + 1] != 'u') return -1;
  int unit = 0;
  for (size_t k = i + 2; k < i + 6; ++k) {
    int h = hexValue(s[k]);
    if (h < 0) return -1;
    unit = unit * 16 + h;
  }
  return unit;
}

bool isHighSurrogate(int unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(int unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// A surrogate escape without its partner names no character. It becomes
// U+FFFD like an invalid byte does, so one odd escape in a news title
// cannot make a whole release unreadable. Same length, so byte positions in
// error messages still point into the original text.
void replaceLoneSurrogates(std::string& text) {
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (!inString) {
      inString = c == '"';
      continue;
    }
    if (c == '"') {
      inString = false;
    } else if (c == '\\') {
      int unit = escapedUnit(text, i);
      if (unit < 0) {
        ++i;  // a two-character escape such as \\ or \"
      } else if (isHighSurrogate(unit) && isLowSurrogate(escapedUnit(text, i + 6))) {
        i += 11;
      } else {
        if (isHighSurrogate(unit) || isLowSurrogate(unit)) text.replace(i + 2, 4, "fffd");
        i += 5;
      }
    }
  }
}

}  // namespace

Result<Value> parse(std::string_view bytes) {
  // The parser takes a NUL byte for the end of the input, which would let
  // anything after it pass unseen. No JSON text holds one outside a string,
  // and inside a string it would have to be escaped.
  if (size_t nul = bytes.find('\0'); nul != std::string_view::npos) {
    return fail("invalid JSON at byte " + std::to_string(nul + 1) + ": NUL byte");
  }
  // Invalid bytes outside strings stay syntax errors after the replacement.
  std::string clean = sanitizeUTF8(bytes);
  replaceLoneSurrogates(clean);
  TreeBuilder builder;
  bool ok =
      nlohmann::json::sax_parse(clean, &builder, nlohmann::json::input_format_t::json, true, false);
  if (!ok) {
    return fail(builder.error ? builder.error : Error("invalid JSON"));
  }
  return std::move(builder.root);
}

bool nameMatches(std::string_view member, std::string_view field) {
  size_t i = 0, j = 0;
  while (i < member.size() && j < field.size()) {
    char32_t a = foldToASCII(nextCodePoint(member, i));
    char32_t b = foldToASCII(static_cast<unsigned char>(field[j++]));
    if (a != b) return false;
  }
  return i == member.size() && j == field.size();
}

namespace detail {

Error typeError(const Value& v, std::string_view want, std::string_view where) {
  static constexpr const char* names[] = {"null",   "bool",   "number", "number",
                                          "number", "string", "array",  "object"};
  std::string got = names[static_cast<int>(v.type)];
  if (v.type == Value::Type::integer || v.type == Value::Type::unsignedInteger ||
      v.type == Value::Type::floating) {
    got += " " + v.text;
  }
  std::string text = "cannot decode JSON " + got + " as " + std::string(want);
  if (!where.empty()) text += " for member \"" + std::string(where) + "\"";
  return Error(std::move(text));
}

}  // namespace detail

// ---- Writer ----------------------------------------------------------------

void Writer::newline() {
  if (!indent_) return;
  out_ += '\n';
  out_.append(stack_.size() * 2, ' ');
}

void Writer::beforeValue() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (stack_.empty()) return;
  if (stack_.back().count++ > 0) out_ += ',';
  newline();
}

void Writer::string(std::string_view s) {
  beforeValue();
  static const char* hex = "0123456789abcdef";
  out_ += '"';
  for (size_t i = 0; i < s.size();) {
    size_t start = i;
    char32_t c = nextCodePoint(s, i);
    switch (c) {
      case '"':
        out_ += "\\\"";
        break;
      case '\\':
        out_ += "\\\\";
        break;
      case '\n':
        out_ += "\\n";
        break;
      case '\r':
        out_ += "\\r";
        break;
      case '\t':
        out_ += "\\t";
        break;
      case '\b':
        out_ += "\\b";
        break;
      case '\f':
        out_ += "\\f";
        break;
      case '<':
      case '>':
      case '&':
      case 0x2028:
      case 0x2029:
        out_ += "\\u";
        out_ += hex[(c >> 12) & 15];
        out_ += hex[(c >> 8) & 15];
        out_ += hex[(c >> 4) & 15];
        out_ += hex[c & 15];
        break;
      default:
        if (c < 0x20) {
          out_ += "\\u00";
          out_ += hex[c >> 4];
          out_ += hex[c & 15];
        } else if (c == 0xFFFD && i - start == 1) {
          appendUTF8(out_, c);  // an invalid byte
        } else {
          out_.append(s.substr(start, i - start));
        }
    }
  }
  out_ += '"';
}

void Writer::integer(int64_t v) {
  beforeValue();
  out_ += std::to_string(v);
}

void Writer::number(double v) {
  beforeValue();
  if (!std::isfinite(v)) {
    out_ += "0";  // JSON has no infinities; never produced by our own records
    return;
  }
  char buf[64];
  double a = std::fabs(v);
  auto fmt = (a != 0 && (a < 1e-6 || a >= 1e21)) ? std::chars_format::scientific
                                                 : std::chars_format::fixed;
  auto r = std::to_chars(buf, buf + sizeof buf, v, fmt);
  out_.append(buf, r.ptr);
}

void Writer::boolean(bool v) {
  beforeValue();
  out_ += v ? "true" : "false";
}

void Writer::null() {
  beforeValue();
  out_ += "null";
}

void Writer::beginObject() {
  beforeValue();
  out_ += '{';
  stack_.push_back({false, 0});
}

void Writer::key(std::string_view name) {
  string(name);
  out_ += indent_ ? ": " : ":";
  afterKey_ = true;
}

void Writer::endObject() {
  bool any = stack_.back().count > 0;
  stack_.pop_back();
  if (any) newline();
  out_ += '}';
}

void Writer::beginArray() {
  beforeValue();
  out_ += '[';
  stack_.push_back({true, 0});
}

void Writer::endArray() {
  bool any = stack_.back().count > 0;
  stack_.pop_back();
  if (any) newline();
  out_ += ']';
}

}  // namespace tarro::json
