#pragma once
// One error value for the whole launcher: the exact text the user or the log
// sees, plus what the failure classifier needs (system code, kind, cause).
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tarro {

// expired: a signed release or release key whose time has passed, set where
// the expiry is judged (the failure classifier reads it, never the words).
enum class ErrorKind { none, net, deadline, canceled, eof, expired };

class [[nodiscard]] Error {
 public:
  Error() = default;
  explicit Error(std::string message, ErrorKind kind = ErrorKind::none, int systemCode = 0)
      : message_(std::move(message)), kind_(kind), systemCode_(systemCode) {}

  // "op path: system text" with the code kept for classification.
  static Error fromSystem(std::string_view op, int code, std::string_view path = {});
  // A new message in front of this error, which stays reachable as the cause.
  Error wrap(std::string message) const;
  // This error's message with `note` after it, the error itself reachable
  // as the cause. The chain's text shows the cause once, in this message.
  Error annotated(std::string_view note) const;
  // Whether this message already says what its cause says (annotated).
  bool repeatsCause() const { return repeatsCause_; }

  explicit operator bool() const { return !message_.empty(); }
  const std::string& message() const { return message_; }
  // The innermost non-zero system code along the chain, or 0.
  int systemCode() const;
  // True when this error or any error it wraps has the kind.
  bool is(ErrorKind kind) const;
  ErrorKind kind() const { return kind_; }
  const Error* cause() const { return cause_.get(); }

  // The host that was asked is to blame: it could not be reached, broke
  // off, or answered with something that is not what was asked for. Set
  // where a connection or an answer is judged; another host may do better.
  // An error without the mark (a full disk, a setting of this computer, an
  // answer signed as right that this launcher cannot read) is nobody's
  // host's doing, however it is worded.
  Error byHost() const&;
  Error byHost() &&;
  // True when this error or any error it wraps carries the mark.
  bool isByHost() const;

 private:
  std::string message_;
  ErrorKind kind_ = ErrorKind::none;
  int systemCode_ = 0;
  bool byHost_ = false;
  bool repeatsCause_ = false;
  std::shared_ptr<const Error> cause_;

  // ---- Outside text ---------------------------------------------------------
  // The parts of the message this launcher did not word: URLs, host names,
  // file paths, and what a server, a library or the system said. The failure
  // classifier reads only the rest, so a file or host name never changes
  // the reason a player is shown. The message itself stays as it is.
 public:
  struct Span {
    size_t offset = 0;
    size_t size = 0;
  };
  // Every place `outsideText` stands in the message is outside text.
  Error quoting(std::string_view outsideText) &&;
  Error quoting(std::string_view outsideText) const&;
  // This message repeats the message of `repeated` (a log line naming what
  // failed): what is outside text there, causes included, is outside text
  // here too (annotated does this for its cause).
  Error repeating(const Error& repeated) &&;
  Error repeating(const Error& repeated) const&;
  // The outside text of this message, in the order it was recorded.
  const std::vector<Span>& quoted() const { return quoted_; }

  // TLS refused the server's certificate, where the launcher's own words do
  // not say so: libcurl's account of it is the library's text, and names
  // what the certificate carries.
  Error refusedCertificate() &&;
  // This error or any error it wraps.
  bool certificateRefused() const;

 private:
  std::vector<Span> quoted_;
  bool certificateRefused_ = false;

  // ---- The request it happened at -------------------------------------------
  // Which request failed and how far its file had come, for the error log
  // only: fields of their own, so no host, path or count ever stands in the
  // text the failure classifier reads.
 public:
  struct Request {
    std::string host;   // as the URL names it, without user name or password
    std::string path;   // without its query
    int64_t done = -1;  // bytes of the file in when it failed; -1 when unknown
    int64_t total = -1;
  };
  // The request that failed, when none is named yet (the innermost knows best).
  Error atRequest(std::string host, std::string path) &&;
  // How far the file had come.
  Error withBytes(int64_t done, int64_t total) &&;
  // This error's request, or else the nearest cause's; none when none is named.
  const Request* request() const;

  // What else the log should say about it (a game check's time, exit status
  // and time limit), in words of its own beside the message.
  Error withLogNote(std::string note) &&;
  // This error's note, or else the nearest cause's; none when none was given.
  const std::string* logNote() const;

 private:
  std::shared_ptr<const Request> request_;
  std::shared_ptr<const std::string> logNote_;
};

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(Error e) { return std::unexpected<Error>(std::move(e)); }
inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected<Error>(Error(std::move(message)));
}

}  // namespace tarro
