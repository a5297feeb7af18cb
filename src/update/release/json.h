#pragma once
// The one JSON codec of the launcher. Records declare their members once,
//
//   template <class V> void fields(V& v) {
//     v("active", Active);
//     v("previous", Previous, json::omitEmpty);
//   }
//
// and every file is read and written by the same rules: names matched without
// regard to case, unknown members skipped, a repeated member applied over the
// earlier one, null leaving a field alone, invalid UTF-8 read as U+FFFD; and
// written in declaration order with HTML-safe escapes.
#include <concepts>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace tarro::json {

struct Member;

// A parsed document that keeps members in document order, repeats included.
struct Value {
  enum class Type { null, boolean, integer, unsignedInteger, floating, string, array, object };
  Type type = Type::null;
  bool boolean = false;
  int64_t integer = 0;
  uint64_t unsignedInteger = 0;
  double floating = 0;
  std::string text;  // string value, or the source text of a number
  std::vector<Value> items;
  std::vector<Member> members;
};

// Not a std::pair: a pair of a still incomplete Value cannot be instantiated
// by every compiler (clang refuses it with libstdc++).
struct Member {
  std::string name;
  Value value;
};

// Exactly one JSON value followed by nothing but white space.
Result<Value> parse(std::string_view bytes);

// True when a member name selects a field named `field` (ASCII): equal apart
// from letter case under Unicode simple folding.
bool nameMatches(std::string_view member, std::string_view field);

enum Options { none = 0, omitEmpty = 1 };

// ---- decoding --------------------------------------------------------------

namespace detail {

Error typeError(const Value& v, std::string_view want, std::string_view where);

inline void keepFirst(Error& first, Error e) {
  if (!first && e) first = std::move(e);
}

template <class T>
void decodeValue(const Value& v, T& out, std::string_view where, Error& first);

inline void decodeScalar(const Value& v, std::string& out, std::string_view where, Error& first) {
  if (v.type == Value::Type::string) {
    out = v.text;
  } else {
    keepFirst(first, typeError(v, "string", where));
  }
}

inline void decodeScalar(const Value& v, bool& out, std::string_view where, Error& first) {
  if (v.type == Value::Type::boolean) {
    out = v.boolean;
  } else {
    keepFirst(first, typeError(v, "bool", where));
  }
}

template <std::integral I>
requires(!std::same_as<I, bool>) void decodeScalar(const Value& v, I& out, std::string_view where,
                                                   Error& first) {
  if (v.type == Value::Type::integer && std::in_range<I>(v.integer)) {
    out = static_cast<I>(v.integer);
  } else if (v.type == Value::Type::unsignedInteger && std::in_range<I>(v.unsignedInteger)) {
    out = static_cast<I>(v.unsignedInteger);
  } else {
    keepFirst(first, typeError(v, "integer", where));
  }
}

inline void decodeScalar(const Value& v, double& out, std::string_view where, Error& first) {
  switch (v.type) {
    case Value::Type::integer:
      out = static_cast<double>(v.integer);
      break;
    case Value::Type::unsignedInteger:
      out = static_cast<double>(v.unsignedInteger);
      break;
    case Value::Type::floating:
      out = v.floating;
      break;
    default:
      keepFirst(first, typeError(v, "number", where));
  }
}

template <class T>
struct RecordDecoder {
  const std::string& name;
  const Value& value;
  Error& first;
  bool matched = false;
  template <class F>
  void operator()(const char* field, F& target, Options = none) {
    if (matched || !nameMatches(name, field)) return;
    matched = true;
    decodeValue(value, target, field, first);
  }
};

template <class T>
void decodeValue(const Value& v, T& out, std::string_view where, Error& first) {
  if (v.type == Value::Type::null) return;  // null leaves the field as it was
  if constexpr (requires { out.fields(std::declval<RecordDecoder<T>&>()); }) {
    if (v.type != Value::Type::object) return keepFirst(first, typeError(v, "object", where));
    for (const auto& [name, member] : v.members) {
      RecordDecoder<T> d{name, member, first};
      out.fields(d);
    }
  } else if constexpr (requires {
                         typename T::value_type;
                         out.emplace_back();
                       } &&
                       !std::same_as<T, std::string>) {
    if (v.type != Value::Type::array) return keepFirst(first, typeError(v, "array", where));
    out.clear();
    for (const Value& item : v.items) decodeValue(item, out.emplace_back(), where, first);
  } else if constexpr (requires {
                         typename T::mapped_type;
                         out[std::string()];
                       }) {
    if (v.type != Value::Type::object) return keepFirst(first, typeError(v, "object", where));
    for (const auto& [name, member] : v.members) decodeValue(member, out[name], where, first);
  } else if constexpr (requires {
                         out.emplace();
                         out.has_value();
                       }) {
    if (!out) out.emplace();
    decodeValue(v, *out, where, first);
  } else {
    decodeScalar(v, out, where, first);
  }
}

}  // namespace detail

// Decodes into `out` as far as the document allows. A syntax error leaves
// `out` untouched; a wrongly typed member is skipped, the rest still applied,
// and the first such error returned.
template <class T>
Error decodeInto(std::string_view bytes, T& out) {
  auto v = parse(bytes);
  if (!v) return v.error();
  Error first;
  detail::decodeValue(*v, out, "", first);
  return first;
}

template <class T>
Result<T> decode(std::string_view bytes) {
  T out{};
  if (Error e = decodeInto(bytes, out)) return fail(std::move(e));
  return out;
}

// ---- encoding --------------------------------------------------------------

class Writer {
 public:
  explicit Writer(bool indent) : indent_(indent) {}

  void string(std::string_view s);
  void integer(int64_t v);
  void number(double v);
  void boolean(bool v);
  void null();
  void beginObject();
  void key(std::string_view name);
  void endObject();
  void beginArray();
  void endArray();
  std::string take() { return std::move(out_); }

 private:
  void beforeValue();
  void newline();
  bool indent_;
  std::string out_;
  struct Level {
    bool array;
    size_t count;
  };
  std::vector<Level> stack_;
  bool afterKey_ = false;
};

namespace detail {

template <class T>
bool isEmpty(const T& v) {
  if constexpr (requires { v.empty(); }) {
    return v.empty();
  } else if constexpr (requires { v.has_value(); }) {
    return !v.has_value();
  } else if constexpr (std::same_as<T, bool>) {
    return !v;
  } else if constexpr (std::is_arithmetic_v<T>) {
    return v == 0;
  } else {
    return false;
  }
}

template <class T>
void encodeValue(Writer& w, const T& v);

struct RecordEncoder {
  Writer& w;
  template <class F>
  void operator()(const char* field, const F& value, Options opts = none) {
    if ((opts & omitEmpty) && isEmpty(value)) return;
    w.key(field);
    encodeValue(w, value);
  }
};

template <class T>
void encodeValue(Writer& w, const T& v) {
  if constexpr (requires(RecordEncoder & e) { const_cast<T&>(v).fields(e); }) {
    w.beginObject();
    RecordEncoder e{w};
    const_cast<T&>(v).fields(e);
    w.endObject();
  } else if constexpr (std::same_as<T, std::string> || std::same_as<T, std::string_view>) {
    w.string(v);
  } else if constexpr (std::same_as<T, bool>) {
    w.boolean(v);
  } else if constexpr (std::integral<T>) {
    w.integer(static_cast<int64_t>(v));
  } else if constexpr (std::floating_point<T>) {
    w.number(v);
  } else if constexpr (requires { typename T::mapped_type; }) {
    // std::map iterates in ascending key order, which is the order tables are written in.
    if (v.empty()) return w.null();
    w.beginObject();
    for (const auto& [k, item] : v) {
      w.key(k);
      encodeValue(w, item);
    }
    w.endObject();
  } else if constexpr (requires { v.has_value(); }) {
    if (!v) return w.null();
    encodeValue(w, *v);
  } else {
    // An absent (empty) list is written as null.
    if (v.empty()) return w.null();
    w.beginArray();
    for (const auto& item : v) encodeValue(w, item);
    w.endArray();
  }
}

}  // namespace detail

// Compact JSON: no white space at all.
template <class T>
std::string encodeCompact(const T& value) {
  Writer w(false);
  detail::encodeValue(w, value);
  return w.take();
}

// Two spaces per level, one member per line, final LF: the file form.
template <class T>
std::string encodeIndented(const T& value) {
  Writer w(true);
  detail::encodeValue(w, value);
  return w.take() + "\n";
}

}  // namespace tarro::json
