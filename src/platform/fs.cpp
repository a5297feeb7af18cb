#include "platform/fs.h"

#include "base/text.h"
#include "platform/fs_open.h"

namespace tarro {

namespace {

// Length of the part of the path that names a root ("/", "C:\", "C:").
size_t rootLength(std::string_view path) {
#ifdef _WIN32
  if (path.size() >= 2 && path[1] == ':') {
    return path.size() >= 3 && isPathSeparator(path[2]) ? 3 : 2;
  }
#endif
  return !path.empty() && isPathSeparator(path[0]) ? 1 : 0;
}

}  // namespace

Result<File> File::createNew(const std::string& path) { return open(path, createNewMode); }
Result<File> File::createNewPlain(const std::string& path) {
  return open(path, createNewPlainMode);
}
Result<File> File::createNew(const std::string& path, NewFileAccess access) {
  switch (access) {
    case NewFileAccess::ownerOnly:
      return open(path, createNewMode);
    case NewFileAccess::folderDefault:
      return open(path, createNewPlainMode);
    case NewFileAccess::published:
      break;
  }
  return open(path, createNewPublishedMode);
}
Error makeDirs(const std::string& path) { return makeDirs(path, NewFileAccess::ownerOnly); }
Result<File> File::createOrTruncate(const std::string& path) { return open(path, truncateMode); }
Result<File> File::openAppend(const std::string& path) { return open(path, appendMode); }
Result<File> File::openRead(const std::string& path) { return open(path, readMode); }
Result<File> File::openReadNoFollow(const std::string& path) {
  return open(path, readNoFollowMode);
}

std::string joinPath(std::string_view dir, std::string_view name) {
  std::string out(dir);
  if (!out.empty() && !isPathSeparator(out.back())) out += pathSeparator;
  out += name;
  return out;
}

std::string parentPath(std::string_view path) {
  size_t root = rootLength(path);
  size_t end = path.size();
  while (end > root && isPathSeparator(path[end - 1])) --end;  // "a/b/" is "a/b"
  size_t i = end;
  while (i > root && !isPathSeparator(path[i - 1])) --i;
  if (i <= root) return std::string(path.substr(0, root));
  while (i > root && isPathSeparator(path[i - 1])) --i;
  return std::string(path.substr(0, i));
}

Result<std::string> readFile(const std::string& path) {
  auto f = File::openRead(path);
  if (!f) return fail(f.error());
  std::string out;
  char buf[64 * 1024];
  for (;;) {
    auto n = f->read(buf, sizeof buf);
    if (!n) return fail(n.error());
    if (*n == 0) break;
    out.append(buf, *n);
  }
  return out;
}

}  // namespace tarro
