// The reader of multipart/byteranges answers: the framing nginx and Apache
// send is read part by part, delivered in pieces of any size, and every
// answer that is not exactly the ranges asked for, in their order, fails.
#include "update/transfer/byte_ranges.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace tarro {
namespace {

// A body handed over at most `piece` bytes a read, so framing splits at
// every possible place.
class PieceBody : public HttpBody {
 public:
  PieceBody(std::string bytes, size_t piece) : bytes_(std::move(bytes)), piece_(piece) {}
  Result<size_t> read(char* buffer, size_t size) override {
    size_t n = std::min({size, piece_, bytes_.size() - at_});
    std::memcpy(buffer, bytes_.data() + at_, n);
    at_ += n;
    return n;
  }

 private:
  std::string bytes_;
  size_t piece_;
  size_t at_ = 0;
};

const std::string kData = "0123456789abcdefghijklmnopqrstuvwxyz";
const std::vector<HttpRequest::Span> kAsked = {{2, 5}, {10, 10}, {30, 35}};

std::string part(int64_t first, int64_t last, const std::string& headers = "") {
  return "\r\n--B\r\nContent-Type: application/octet-stream\r\n" + headers +
         "Content-Range: bytes " + std::to_string(first) + "-" + std::to_string(last) +
         "/36\r\n\r\n" + kData.substr(first, last - first + 1);
}

const std::string kGood = part(2, 5) + part(10, 10) + part(30, 35) + "\r\n--B--\r\n";

// Reads every asked range through the reader; the bytes, or the first error.
Result<std::string> readAll(const std::string& body, size_t piece,
                            const std::vector<HttpRequest::Span>& asked = kAsked) {
  PieceBody in(body, piece);
  ByteRangeParts parts(in, "B", asked, 36);
  std::string out;
  for (const HttpRequest::Span& s : asked) {
    if (Error e = parts.next()) return fail(std::move(e));
    std::string bytes(s.last - s.first + 1, '\0');
    if (Error e = parts.read(bytes.data(), bytes.size())) return fail(std::move(e));
    out += bytes;
  }
  if (Error e = parts.finish()) return fail(std::move(e));
  return out;
}

TEST(ByteRangeParts, ReadsThePartsAskedFor) {
  struct Case {
    const char* name;
    std::string body;
  };
  const Case cases[] = {
      {"as nginx sends it", kGood},
      {"no line break before the first delimiter", kGood.substr(2)},
      {"padding after a delimiter",
       "\r\n--B  \t" + part(2, 5).substr(5) + part(10, 10) + part(30, 35) + "\r\n--B--"},
      {"header names in any case, other headers ignored",
       "\r\n--B\r\nCONTENT-RANGE: bytes 2-5/36\r\nX-Other: 1\r\n\r\n2345" + part(10, 10) +
           part(30, 35) + "\r\n--B--\r\n"},
      {"an unknown complete length", "\r\n--B\r\nContent-Range: bytes 2-5/*\r\n\r\n2345" +
                                         part(10, 10) + part(30, 35) + "\r\n--B--"},
  };
  for (const Case& c : cases) {
    for (size_t piece : {1, 2, 7, 4096}) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
      auto got = readAll(c.body, piece);
      ASSERT_TRUE(got) << got.error().message();
      EXPECT_EQ(*got, "2345auvwxyz");
    }
  }
}

TEST(ByteRangeParts, RefusesWhatIsNotTheRangesAsked) {
  const std::string end = "\r\n--B--\r\n";
  struct Case {
    const char* name;
    std::string body;
  };
  const Case cases[] = {
      {"parts reordered", part(10, 10) + part(2, 5) + part(30, 35) + end},
      {"two ranges merged into one part", part(2, 10) + part(30, 35) + end},
      {"a part missing", part(2, 5) + part(10, 10) + end},
      {"a part too many", part(2, 5) + part(10, 10) + part(30, 35) + part(0, 1) + end},
      {"no closing delimiter", part(2, 5) + part(10, 10) + part(30, 35)},
      {"another boundary", "\r\n--C" + part(2, 5).substr(5) + part(10, 10) + part(30, 35) + end},
      {"a part without its range",
       "\r\n--B\r\nContent-Type: x\r\n\r\n2345" + part(10, 10) + part(30, 35) + end},
      {"two ranges for one part", "\r\n--B\r\nContent-Range: bytes 2-5/36\r\n" +
                                      part(2, 5).substr(7) + part(10, 10) + part(30, 35) + end},
      {"another file's length",
       "\r\n--B\r\nContent-Range: bytes 2-5/99\r\n\r\n2345" + part(10, 10) + part(30, 35) + end},
      {"a part shorter than its range",
       part(2, 5).substr(0, part(2, 5).size() - 1) + part(10, 10) + part(30, 35) + end},
      {"bare line ends",
       "\n--B\nContent-Range: bytes 2-5/36\n\n2345" + part(10, 10) + part(30, 35) + end},
      {"a header line without end",
       "\r\n--B\r\nX: " + std::string(2000, 'x') + part(2, 5) + part(10, 10) + part(30, 35) + end},
      {"too many header lines",
       part(2, 5, "X: 1\r\nX: 1\r\nX: 1\r\nX: 1\r\nX: 1\r\nX: 1\r\nX: 1\r\nX: 1\r\n") +
           part(10, 10) + part(30, 35) + end},
      {"the body ends inside a delimiter", part(2, 5) + "\r\n--"},
      {"nothing", ""},
  };
  for (const Case& c : cases) {
    for (size_t piece : {1, 4096}) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
      auto got = readAll(c.body, piece);
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().message(), "patch response mismatch");
      EXPECT_TRUE(got.error().isByHost());
    }
  }
}

// A caller that reads past its part, or moves on before reading it whole,
// is stopped rather than handed the framing as data.
TEST(ByteRangeParts, PartsAreReadWholeAndNoFurther) {
  PieceBody in(kGood, 4096);
  ByteRangeParts parts(in, "B", kAsked, 36);
  char bytes[8];
  EXPECT_TRUE(parts.read(bytes, 1));  // before the first part
  ASSERT_FALSE(parts.next());
  EXPECT_TRUE(parts.read(bytes, 5));  // the part has 4
  ASSERT_FALSE(parts.read(bytes, 3));
  EXPECT_TRUE(parts.next());  // one byte of it left
}

}  // namespace
}  // namespace tarro
