#pragma once
// Reading an answer of several byte ranges (multipart/byteranges): each part
// is a delimiter line, a few header lines with its Content-Range, a blank
// line and exactly that range's bytes. The reader is strict, since every
// part's bytes go into a file at the offset its header names: a part must
// be the very range asked for at its place in the request, a header block
// is bounded, and anything else is a broken answer, never a guess.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
#include "platform/http.h"

namespace tarro {

class ByteRangeParts {
 public:
  // `asked` in the order of the request; `complete` is the resource's size,
  // which a part's Content-Range must name when it names one.
  ByteRangeParts(HttpBody& body, std::string boundary, std::vector<HttpRequest::Span> asked,
                 int64_t complete);

  // Moves to the next part, which must be the next range asked for; after
  // the last one, checks the closing delimiter. Fails with "patch response
  // mismatch" (marked as the host's) on anything that is not that.
  Error next();
  // Reads exactly `size` bytes of the current part's data; a part must be
  // read whole before next().
  Error read(char* into, size_t size);
  // Whether the closing delimiter follows the last part read.
  Error finish();

 private:
  Error fill(size_t want);
  Error expect(std::string_view text);
  Result<std::string> line();
  Error delimiter(bool& closing);

  HttpBody& body_;
  const std::string boundary_;
  const std::vector<HttpRequest::Span> asked_;
  const int64_t complete_;
  std::string buffer_;
  size_t at_ = 0;         // read position in buffer_
  size_t part_ = 0;       // parts begun
  int64_t left_ = 0;      // data bytes of the current part not yet read
  bool started_ = false;  // the first delimiter has been read
  bool closed_ = false;
};

}  // namespace tarro
