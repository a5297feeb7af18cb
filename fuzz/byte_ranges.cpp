// The reader of multipart/byteranges answers, which takes a host's framing
// at its word only where it names exactly the ranges asked for, and the
// Content-Type's boundary it starts from. Whatever the answer, the reader
// hands over exactly the bytes of each range asked for or refuses with its
// one text, and never reads past what it was given.
#include "update/transfer/byte_ranges.h"

#include <algorithm>
#include <cstring>

#include "fuzz_support.h"
#include "platform/http_internal.h"

using namespace tarro;

namespace {

class PieceBody : public HttpBody {
 public:
  PieceBody(std::string_view bytes, size_t piece) : bytes_(bytes), piece_(piece) {}
  Result<size_t> read(char* buffer, size_t size) override {
    size_t n = std::min({size, piece_, bytes_.size() - at_});
    std::memcpy(buffer, bytes_.data() + at_, n);
    at_ += n;
    return n;
  }
  size_t at() const { return at_; }

 private:
  std::string_view bytes_;
  size_t piece_;
  size_t at_ = 0;
};

}  // namespace

// Input: the Content-Type, a NUL, then the body; the first byte of the
// Content-Type also picks the size of the body's reads.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input = fuzz::text(data, size);
  size_t nul = input.find('\0');
  if (nul == std::string_view::npos) return 0;
  std::string_view type = input.substr(0, nul);
  std::string_view body = input.substr(nul + 1);
  std::string boundary = http::byteRangesBoundary(type);
  fuzz::require(boundary.size() <= 70, "a boundary of at most 70 characters");
  fuzz::require(boundary.find_first_of("\r\n\"") == std::string::npos,
                "no line break or quote in a boundary");
  if (boundary.empty()) boundary = "B";
  const size_t piece = type.empty() ? 1 : static_cast<uint8_t>(type[0]) % 17 + 1;

  const std::vector<HttpRequest::Span> asked = {{0, 3}, {10, 10}, {40, 63}};
  PieceBody in(body, piece);
  ByteRangeParts parts(in, boundary, asked, 64);
  size_t delivered = 0;
  Error e;
  for (const HttpRequest::Span& s : asked) {
    if ((e = parts.next())) break;
    std::string bytes(static_cast<size_t>(s.last - s.first + 1), '\0');
    if ((e = parts.read(bytes.data(), bytes.size()))) break;
    delivered += bytes.size();
  }
  if (!e) e = parts.finish();
  if (e) {
    fuzz::require(e.message() == "patch response mismatch" && e.isByHost(),
                  "one refusal text, the host's");
  } else {
    fuzz::require(delivered == 4 + 1 + 24, "every range delivered whole");
  }
  fuzz::require(in.at() <= body.size(), "nothing read past the body");
  return 0;
}
