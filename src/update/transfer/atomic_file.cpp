#include "update/transfer/atomic_file.h"

#include "platform/file_replace.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "update/release/crypto.h"

namespace tarro {

namespace {

constexpr std::string_view temporaryPrefix = ".pending-";

// Creates ".pending-<our process id>-<random>" beside the target; another
// number is drawn when one is taken. The process id tells a clean-up which
// temporaries a live write of this process may still be using.
Result<File> createTemporary(const std::string& dir, std::string& name, NewFileAccess access) {
  for (int attempt = 0;; ++attempt) {
    name = joinPath(dir, std::string(temporaryPrefix) + std::to_string(currentProcessId()) + "-" +
                             std::to_string(randomNumber()));
    auto file = File::createNew(name, access);
    if (file || !alreadyExists(file.error()) || attempt == 99) return file;
  }
}

Error writeTemporary(File& file, const std::string& temp, const std::string& path,
                     std::string_view data, const detail::AtomicFault& fault,
                     const BusyRetry& retry) {
  auto injected = [&](detail::AtomicStep step) { return fault ? fault(step) : Error(); };
  if (Error e = injected(detail::AtomicStep::write)) {
    (void)file.writeAll(data.substr(0, data.size() / 2));
    return e;
  }
  if (Error e = file.writeAll(data)) return e;
  if (Error e = injected(detail::AtomicStep::flush)) return e;
  if (Error e = file.sync()) return e;
  if (Error e = injected(detail::AtomicStep::close)) return e;
  if (Error e = file.close()) return e;
  if (Error e = injected(detail::AtomicStep::replace)) return e;
  return replaceFile(temp, path, Context(), retry);
}

}  // namespace

bool strandedTemporary(std::string_view name) {
  if (!name.starts_with(temporaryPrefix)) return false;
  name.remove_prefix(temporaryPrefix.size());
  const size_t dash = name.find('-');
  // Without a process id: named by an older launcher, whose write is over.
  if (dash == std::string_view::npos) return true;
  return name.substr(0, dash) != std::to_string(currentProcessId());
}

namespace detail {

Error atomicBytes(const std::string& path, std::string_view data, const AtomicFault& fault,
                  NewFileAccess access, const BusyRetry& retry) {
  std::string dir = parentPath(path);
  if (!dir.empty()) {
    if (Error e = makeDirs(dir, access)) return e;
  }
  if (fault) {
    if (Error e = fault(AtomicStep::create)) return e;
  }
  std::string temp;
  auto file = createTemporary(dir, temp, access);
  if (!file) return file.error();
  Error e = writeTemporary(*file, temp, path, data, fault, retry);
  if (e) {
    // Closed first: Windows cannot delete a file that is still open.
    (void)file->close();
    (void)removeFile(temp);
  }
  return e;
}

}  // namespace detail

Error atomicBytes(const std::string& path, std::string_view data) {
  return detail::atomicBytes(path, data, nullptr);
}

Error atomicBytes(const std::string& path, std::string_view data, NewFileAccess access) {
  return detail::atomicBytes(path, data, nullptr, access);
}

}  // namespace tarro
