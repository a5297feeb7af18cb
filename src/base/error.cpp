#include "base/error.h"

#include "base/system_error.h"

namespace tarro {

Error Error::fromSystem(std::string_view op, int code, std::string_view path) {
  std::string text(op);
  Span where;
  if (!path.empty()) {
    text += ' ';
    where = {text.size(), path.size()};
    text += path;
  }
  text += ": ";
  // The system's words are in the player's language, and the code says
  // what the classifier needs from them.
  const std::string system = systemErrorText(code);
  const Span said{text.size(), system.size()};
  text += system;
  Error e(std::move(text), ErrorKind::none, code);
  for (const Span& s : {where, said}) {
    if (s.size > 0) e.quoted_.push_back(s);
  }
  return e;
}

Error Error::wrap(std::string message) const {
  Error outer(std::move(message), kind_, 0);
  outer.cause_ = std::make_shared<const Error>(*this);
  return outer;
}

Error Error::annotated(std::string_view note) const {
  // The cause's outside text stands in this message too, at its start.
  Error outer = wrap(message_ + std::string(note)).repeating(*this);
  outer.repeatsCause_ = true;
  return outer;
}

int Error::systemCode() const {
  int found = 0;
  for (const Error* e = this; e; e = e->cause()) {
    if (e->systemCode_ != 0) found = e->systemCode_;
  }
  return found;
}

bool Error::is(ErrorKind kind) const {
  for (const Error* e = this; e; e = e->cause()) {
    if (e->kind_ == kind) return true;
  }
  return false;
}

Error Error::byHost() const& { return Error(*this).byHost(); }

Error Error::byHost() && {
  byHost_ = true;
  return std::move(*this);
}

bool Error::isByHost() const {
  for (const Error* e = this; e; e = e->cause()) {
    if (e->byHost_) return true;
  }
  return false;
}

Error Error::quoting(std::string_view outsideText) && {
  if (outsideText.empty()) return std::move(*this);
  for (size_t at = message_.find(outsideText); at != std::string::npos;
       at = message_.find(outsideText, at + outsideText.size())) {
    quoted_.push_back({at, outsideText.size()});
  }
  return std::move(*this);
}

Error Error::quoting(std::string_view outsideText) const& {
  return Error(*this).quoting(outsideText);
}

Error Error::repeating(const Error& repeated) && {
  // What the repeated message itself repeats of its cause (annotated) is
  // among its own spans already.
  const std::string& said = repeated.message_;
  if (repeated.quoted_.empty() || said.empty()) return std::move(*this);
  for (size_t at = message_.find(said); at != std::string::npos;
       at = message_.find(said, at + said.size())) {
    for (const Span& s : repeated.quoted_) quoted_.push_back({at + s.offset, s.size});
  }
  return std::move(*this);
}

Error Error::repeating(const Error& repeated) const& { return Error(*this).repeating(repeated); }

Error Error::refusedCertificate() && {
  certificateRefused_ = true;
  return std::move(*this);
}

bool Error::certificateRefused() const {
  for (const Error* e = this; e; e = e->cause()) {
    if (e->certificateRefused_) return true;
  }
  return false;
}

Error Error::atRequest(std::string host, std::string path) && {
  const Request* known = request();
  if (known && !known->host.empty()) return std::move(*this);
  Request r = known ? *known : Request{};
  r.host = std::move(host);
  r.path = std::move(path);
  request_ = std::make_shared<const Request>(std::move(r));
  return std::move(*this);
}

Error Error::withBytes(int64_t done, int64_t total) && {
  Request r = request_ ? *request_ : Request{};
  r.done = done;
  r.total = total;
  request_ = std::make_shared<const Request>(std::move(r));
  return std::move(*this);
}

const Error::Request* Error::request() const {
  for (const Error* e = this; e; e = e->cause()) {
    if (e->request_) return e->request_.get();
  }
  return nullptr;
}

Error Error::withLogNote(std::string note) && {
  logNote_ = std::make_shared<const std::string>(std::move(note));
  return std::move(*this);
}

const std::string* Error::logNote() const {
  for (const Error* e = this; e; e = e->cause()) {
    if (e->logNote_) return e->logNote_.get();
  }
  return nullptr;
}

}  // namespace tarro
