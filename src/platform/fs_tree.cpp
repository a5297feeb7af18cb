/*
 * Builds two operations on lookupPath and listDir, with no system call of its own: one climbs from
 * a path to its root looking for a link, the other descends from a folder and hands each entry to
 * a visitor.
 */
#include "platform/fs_tree.h"

namespace tarro {

Result<bool> linkAlongPath(const std::string& path) {
  // A root ("/", "C:\") is never a link and is not looked at.
  for (std::string p = path, parent = parentPath(p); !p.empty() && parent != p;
       p = std::move(parent), parent = parentPath(p)) {
    auto info = lookupPath(p);
    if (!info) return fail(info.error());
    if (info->kind == FileKind::link) return true;
  }
  return false;
}

Error walkTree(const std::string& root,
               const std::function<Error(const std::string& relative, FileKind kind)>& visit) {
  // A std::function captured by reference, since a lambda cannot call itself by name.
  std::function<Error(const std::string&, const std::string&)> walk =
      [&](const std::string& dir, const std::string& prefix) -> Error {
    auto entries = listDir(dir);
    if (!entries) return entries.error();
    for (const DirEntry& e : *entries) {
      std::string rel = prefix.empty() ? e.name : prefix + "/" + e.name;
      // The visitor sees a folder before its contents: "a", then "a/b".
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
