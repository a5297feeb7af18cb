#include "update/transfer/byte_ranges.h"

#include <algorithm>
#include <cstring>

#include "base/text.h"
#include "platform/http_internal.h"

namespace tarro {

namespace {

// A part's headers are a Content-Type and a Content-Range in practice; a
// block longer than this is not an answer to our request.
constexpr size_t kMaxLine = 512;
constexpr int kMaxHeaderLines = 8;
// Transport padding after a delimiter (RFC 2046 allows spaces and tabs).
constexpr size_t kMaxPadding = 16;

Error mismatch() { return Error("patch response mismatch").byHost(); }

}  // namespace

ByteRangeParts::ByteRangeParts(HttpBody& body, std::string boundary,
                               std::vector<HttpRequest::Span> asked, int64_t complete)
    : body_(body), boundary_(std::move(boundary)), asked_(std::move(asked)), complete_(complete) {}

Error ByteRangeParts::fill(size_t want) {
  if (at_ > 0 && buffer_.size() - at_ < want) {
    buffer_.erase(0, at_);
    at_ = 0;
  }
  while (buffer_.size() - at_ < want) {
    char block[4096];
    auto n = body_.read(block, sizeof block);
    if (!n) return n.error();
    if (*n == 0) return mismatch();  // the answer ended inside its framing
    buffer_.append(block, *n);
  }
  return {};
}

Error ByteRangeParts::expect(std::string_view text) {
  if (Error e = fill(text.size())) return e;
  if (std::string_view(buffer_).substr(at_, text.size()) != text) return mismatch();
  at_ += text.size();
  return {};
}

// One header line without its CRLF; a bare LF or an overlong line is not
// one.
Result<std::string> ByteRangeParts::line() {
  for (;;) {
    size_t end = buffer_.find("\r\n", at_);
    if (end != std::string::npos && end - at_ <= kMaxLine) {
      std::string out = buffer_.substr(at_, end - at_);
      at_ = end + 2;
      if (out.find_first_of("\r\n") != std::string::npos) return fail(mismatch());
      return out;
    }
    if (buffer_.size() - at_ > kMaxLine + 2) return fail(mismatch());
    if (Error e = fill(buffer_.size() - at_ + 1)) return fail(std::move(e));
  }
}

// "--boundary" then CRLF (another part follows) or "--" (the end). Every
// delimiter but a first at the very start of the body opens with CRLF.
Error ByteRangeParts::delimiter(bool& closing) {
  if (started_) {
    if (Error e = expect("\r\n")) return e;
  } else {
    started_ = true;
    if (Error e = fill(2)) return e;
    if (std::string_view(buffer_).substr(at_, 2) == "\r\n") at_ += 2;
  }
  if (Error e = expect("--" + boundary_)) return e;
  if (Error e = fill(2)) return e;
  if (std::string_view(buffer_).substr(at_, 2) == "--") {
    at_ += 2;
    closing = true;
    return {};
  }
  closing = false;
  for (size_t pad = 0;; ++pad) {
    if (Error e = fill(1)) return e;
    const char c = buffer_[at_];
    if (c != ' ' && c != '\t') break;
    if (pad == kMaxPadding) return mismatch();
    ++at_;
  }
  return expect("\r\n");
}

Error ByteRangeParts::next() {
  if (closed_ || left_ != 0 || part_ >= asked_.size()) return mismatch();
  bool closing = false;
  if (Error e = delimiter(closing)) return e;
  if (closing) return mismatch();  // fewer parts than ranges asked for
  std::optional<HttpContentRange> range;
  for (int lines = 0;; ++lines) {
    if (lines > kMaxHeaderLines) return mismatch();
    auto text = line();
    if (!text) return text.error();
    if (text->empty()) break;
    size_t colon = text->find(':');
    if (colon == std::string::npos) return mismatch();
    if (asciiLower(std::string_view(*text).substr(0, colon)) != "content-range") continue;
    if (range) return mismatch();  // two places for one part
    range = http::parseContentRange(std::string_view(*text).substr(colon + 1));
    if (!range) return mismatch();
  }
  const HttpRequest::Span& want = asked_[part_];
  if (!range || range->first != want.first || range->last != want.last ||
      (range->complete && *range->complete != complete_)) {
    return mismatch();
  }
  ++part_;
  left_ = want.last - want.first + 1;
  return {};
}

Error ByteRangeParts::read(char* into, size_t size) {
  if (part_ == 0 || static_cast<int64_t>(size) > left_) return mismatch();
  left_ -= static_cast<int64_t>(size);
  const size_t buffered = std::min(size, buffer_.size() - at_);
  std::memcpy(into, buffer_.data() + at_, buffered);
  at_ += buffered;
  for (size_t have = buffered; have < size;) {
    auto n = body_.read(into + have, size - have);
    if (!n) return n.error();
    if (*n == 0) return mismatch();
    have += *n;
  }
  return {};
}

Error ByteRangeParts::finish() {
  if (closed_ || left_ != 0 || part_ != asked_.size()) return mismatch();
  bool closing = false;
  if (Error e = delimiter(closing)) return e;
  if (!closing) return mismatch();  // more parts than ranges asked for
  closed_ = true;
  return {};
}

}  // namespace tarro
