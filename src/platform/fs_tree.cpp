#include "platform/fs_tree.h"

#include <chrono>
#include <filesystem>
#include <system_error>
#include <thread>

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
  // libstdc++ reports system codes in the system category on every target
  // (Windows codes under MinGW, errno elsewhere), which the classifier reads.
  std::string text(op);
  text += ' ';
  text += path;
  text += ": ";
  text += ec.message();
  return Error(std::move(text), ErrorKind::none, ec.value());
}

}  // namespace

Error makeDirNew(const std::string& path) {
  std::error_code ec;
  if (!fs::create_directory(toPath(path), ec)) {
    if (!ec) ec = std::make_error_code(std::errc::file_exists);
    return fsError("mkdir", path, ec);
  }
  fs::permissions(toPath(path), fs::perms::owner_all, fs::perm_options::replace, ec);
  return Error();
}

Error removeTree(const std::string& path) {
  std::error_code ec;
  fs::remove_all(toPath(path), ec);
#ifdef _WIN32
  // As with renames: a program that has just exited from inside the tree
  // can keep it busy for a moment.
  for (int attempt = 0; ec && attempt < 40; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ec.clear();
    fs::remove_all(toPath(path), ec);
  }
#endif
  return ec ? fsError("remove", path, ec) : Error();
}

Error renamePath(const std::string& from, const std::string& to) {
  std::error_code ec;
  if (auto info = lookupPath(to); !info) {
    return info.error();
  } else if (info->kind != FileKind::none) {
    return fsError("rename " + from, to, std::make_error_code(std::errc::file_exists));
  }
  fs::rename(toPath(from), toPath(to), ec);
#ifdef _WIN32
  // A program that has just run from inside the folder (the game probe), or
  // a virus scanner opening a new executable, can keep it busy for a moment.
  for (int attempt = 0; ec && attempt < 40; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ec.clear();
    fs::rename(toPath(from), toPath(to), ec);
  }
#endif
  return ec ? fsError("rename " + from, to, ec) : Error();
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
  if (ec) return fail(fsError("readdir", path, ec));
  return out;
}

Result<std::string> resolvedPath(const std::string& path) {
  std::error_code ec;
  fs::path p = fs::canonical(toPath(path), ec);
  if (ec) return fail(fsError("resolve", path, ec));
  return fromPath(p.make_preferred());
}

Error walkTree(const std::string& root,
               const std::function<Error(const std::string& relative, FileKind kind)>& visit) {
  std::function<Error(const std::string&, const std::string&)> walk =
      [&](const std::string& dir, const std::string& prefix) -> Error {
    auto entries = listDir(dir);
    if (!entries) return entries.error();
    for (const DirEntry& e : *entries) {
      std::string rel = prefix.empty() ? e.name : prefix + "/" + e.name;
      if (Error err = visit(rel, e.kind)) return err;
      if (e.kind == FileKind::directory) {
        if (Error err = walk(joinPath(dir, e.name), rel)) return err;
      }
    }
    return Error();
  };
  return walk(root, "");
}

}  // namespace tarro
