/*
 * Carries out the folder operations of fs_tree.h with std::filesystem, using the error_code forms
 * so that failures come back as Error values. Paths cross over through toPath and fromPath, which
 * keep them UTF-8. removeTree hands the whole job to the recursive removeEntry, while renamePath
 * and listDir ask lookupPath what a name is.
 */
#include <filesystem>
#include <system_error>

#include "platform/fs_tree.h"

namespace tarro {

namespace fs = std::filesystem;

namespace {

fs::path toPath(const std::string& utf8) {
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string fromPath(const fs::path& p) {
  auto s = p.u8string();
  return std::string(s.begin(), s.end());
}

Error fsError(std::string_view op, const std::string& path, const std::error_code& ec) {
  // libstdc++ reports errno values in the system category, which the
  // classifier reads.
  std::string text(op);
  text += ' ';
  text += path;
  text += ": ";
  text += ec.message();
  return Error(std::move(text), ErrorKind::none, ec.value()).quoting(path).quoting(ec.message());
}

}  // namespace

Error makeDirNew(const std::string& path) {
  std::error_code ec;
  // create_directory returns false without an error when the folder already exists. That case is
  // turned into file_exists here, since this function promises a new folder.
  if (!fs::create_directory(toPath(path), ec)) {
    if (!ec) ec = std::make_error_code(std::errc::file_exists);
    return fsError("mkdir", path, ec);
  }
  fs::permissions(toPath(path), fs::perms::owner_all, fs::perm_options::replace, ec);
  return Error();
}

namespace {

Error removeEntry(const fs::path& path, const Context& ctx) {
  if (Error e = ctx.err()) return e;
  std::error_code ec;
  // Does not follow links, so a link to a folder has the type symlink, skips the descent and is
  // removed as a single entry below.
  const fs::file_status status = fs::symlink_status(path, ec);
  // Tested before ec, because a missing path may set ec as well and counts as success.
  if (status.type() == fs::file_type::not_found) return Error();
  if (ec) return fsError("remove", fromPath(path), ec);
  if (status.type() == fs::file_type::directory) {
    fs::directory_iterator it(path, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
      if (Error e = removeEntry(it->path(), ctx)) return e;
    }
    if (ec && ec != std::errc::no_such_file_or_directory) {
      return fsError("remove", fromPath(path), ec);
    }
  }
  // An entry that vanished in the meantime is what the caller wanted, so it is no failure.
  if (!fs::remove(path, ec) && ec && ec != std::errc::no_such_file_or_directory) {
    return fsError("remove", fromPath(path), ec);
  }
  return Error();
}

}  // namespace

Error removeTree(const std::string& path, const Context& ctx, const BusyRetry&) {
  // The retry settings go unused: this removal makes one pass and never waits.
  return removeEntry(toPath(path), ctx);
}

Error renamePath(const std::string& from, const std::string& to) {
  std::error_code ec;
  // Looked up first because rename would silently replace an existing file. A link counts as taken
  // even if its target is missing.
  if (auto info = lookupPath(to); !info) {
    return info.error();
  } else if (info->kind != FileKind::none) {
    return fsError("rename " + from, to, std::make_error_code(std::errc::file_exists))
        .quoting(from);
  }
  fs::rename(toPath(from), toPath(to), ec);
  return ec ? fsError("rename " + from, to, ec).quoting(from) : Error();
}

Result<std::vector<DirEntry>> listDir(const std::string& path) {
  std::error_code ec;
  std::vector<DirEntry> out;
  fs::directory_iterator it(toPath(path), ec), end;
  if (ec) return fail(fsError("open", path, ec));
  for (; it != end; it.increment(ec)) {
    if (ec) return fail(fsError("readdir", path, ec));
    std::string name = fromPath(it->path().filename());
    auto info = lookupPath(joinPath(path, name));
    if (!info) return fail(info.error());
    out.push_back({name, info->kind});
  }
  // A failed increment turns the iterator into the end iterator, so the loop stops without
  // reaching its own check. Without this one a partial list would pass as complete.
  if (ec) return fail(fsError("readdir", path, ec));
  return out;
}

}  // namespace tarro
