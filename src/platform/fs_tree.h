#pragma once
// Folder-level operations of the install store (staging folders, version
// folders, quarantine). Paths are UTF-8; on Windows they reach the system as
// UTF-16 through std::filesystem's wide paths.
#include <functional>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "base/error.h"

namespace tarro {

// Creates exactly this folder (0700); fails when the name is taken.
Error makeDirNew(const std::string& path);
// Removes the folder and everything in it; links inside are removed, not followed.
Error removeTree(const std::string& path);
// Renames a file or folder; fails when the destination exists.
Error renamePath(const std::string& from, const std::string& to);

struct DirEntry {
  std::string name;
  FileKind kind = FileKind::none;
};
Result<std::vector<DirEntry>> listDir(const std::string& path);

// The path with every symbolic link along it resolved.
Result<std::string> resolvedPath(const std::string& path);

// Visits every entry below `root` depth first with its path relative to
// root ("/" between folders). Links are reported, never followed. The walk
// stops at the first error the visitor returns.
Error walkTree(const std::string& root,
               const std::function<Error(const std::string& relative, FileKind kind)>& visit);

}  // namespace tarro
