#pragma once
// Folder-level operations of the install store (staging folders, version
// folders, quarantine). Paths are UTF-8; on Windows they reach the system as
// extended-length UTF-16, so deep folders work beyond MAX_PATH.
#include <functional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "platform/busy_retry.h"
#include "platform/fs.h"

namespace tarro {

// Creates exactly this folder (0700, owner-only on Windows); fails when the
// name is taken.
Error makeDirNew(const std::string& path);
// Removes the folder (or file) and everything in it. Links inside, junctions
// included, are removed themselves and never entered. A missing path is fine.
// The context is looked at before each entry (and in the waits for a busy
// file on Windows, which last up to `retry.window`): a cancelled removal
// stops with the context's error and leaves the rest for a later call.
Error removeTree(const std::string& path, const Context& ctx = Context(),
                 const BusyRetry& retry = {});
// Renames a file or folder; fails when the destination exists.
Error renamePath(const std::string& from, const std::string& to);

struct DirEntry {
  std::string name;
  FileKind kind = FileKind::none;
};
Result<std::vector<DirEntry>> listDir(const std::string& path);

// Whether the path itself or any folder above it is a link (a symbolic link,
// or on Windows any reparse point such as a junction).
Result<bool> linkAlongPath(const std::string& path);

// Visits every entry below `root` depth first with its path relative to
// root ("/" between folders). Links are reported, never followed. The walk
// stops at the first error the visitor returns.
Error walkTree(const std::string& root,
               const std::function<Error(const std::string& relative, FileKind kind)>& visit);

}  // namespace tarro
