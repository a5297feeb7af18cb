#include "base/error.h"

#include "base/system_error.h"

namespace tarro {

Error Error::fromSystem(std::string_view op, int code, std::string_view path) {
  std::string text(op);
  if (!path.empty()) {
    text += ' ';
    text += path;
  }
  text += ": ";
  text += systemErrorText(code);
  return Error(std::move(text), ErrorKind::none, code);
}

Error Error::wrap(std::string message) const {
  Error outer(std::move(message), kind_, 0);
  outer.cause_ = std::make_shared<const Error>(*this);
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

}  // namespace tarro
