#pragma once
// Moving a finished file into place in one step: readers of `to` see either
// the old file or the new one, never a mix, and the move is on disk before
// the call returns.
#include <functional>
#include <string>

#include "base/context.h"
#include "base/error.h"
#include "platform/busy_retry.h"

namespace tarro {

// Renames `from` to `to`, replacing an existing `to`. A `to` that another
// program holds open (Windows refuses to replace it) is tried again for
// `retry.window`; the context ends that wait early with its own error.
// After the last try the error is the system's refusal. Other failures are
// not retried: callers decide what a failed move means.
Error replaceFile(const std::string& from, const std::string& to, const Context& ctx = Context(),
                  const BusyRetry& retry = {});

#ifndef _WIN32
namespace detail {

// replaceFile with the folder sync after the rename done by `syncFolder`,
// which returns 0 or an errno value; tests make it fail.
Error replaceFile(const std::string& from, const std::string& to,
                  const std::function<int(const std::string& dir)>& syncFolder);

}  // namespace detail
#endif

}  // namespace tarro
