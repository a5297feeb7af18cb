#pragma once
// Writing a whole small file so that its readers never see half of it: kept
// indexes, validators, the install state, manifests and caches all go
// through here.
#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/busy_retry.h"
#include "platform/fs.h"
#include "update/release/json.h"

namespace tarro {

// Replaces or creates the file so that readers see either the old content or
// all of the new. Missing folders are created (0700), the file is owner-only.
// A reader that holds the file (which Windows will not replace then) is
// waited for as replaceFile waits. A failure leaves the old file as it was
// and no temporary file behind.
Error atomicBytes(const std::string& path, std::string_view data);

// The same with the given access for the file and the folders it creates.
Error atomicBytes(const std::string& path, std::string_view data, NewFileAccess access);

// The value as indented JSON with a final line end, through atomicBytes.
template <class T>
Error atomicJSON(const std::string& path, const T& value) {
  return atomicBytes(path, json::encodeIndented(value));
}
template <class T>
Error atomicJSON(const std::string& path, const T& value, NewFileAccess access) {
  return atomicBytes(path, json::encodeIndented(value), access);
}

// Whether `name` is the temporary file of an atomic write that is over: one
// a process wrote before it was killed, or a clean-up could not remove.
// Temporaries of this process are never stranded: another thread may be
// writing through one (the window saving the language beside an install).
// The instance lock keeps any other launcher out of the same folder.
bool strandedTemporary(std::string_view name);

namespace detail {

// The steps of an atomic write that can fail on their own. Tests make each
// fail in turn to show that no failure leaves a trace.
enum class AtomicStep { create, write, flush, close, replace };
using AtomicFault = std::function<Error(AtomicStep)>;

// atomicBytes with a fault consulted before each step: an error it returns
// stands in for that step's failure (a failing write has written part of
// the data first, as a full disk would), and the wait for a reader that
// holds the target (replaceFile) shortened.
Error atomicBytes(const std::string& path, std::string_view data, const AtomicFault& fault,
                  NewFileAccess access = NewFileAccess::ownerOnly, const BusyRetry& retry = {});

}  // namespace detail

}  // namespace tarro
