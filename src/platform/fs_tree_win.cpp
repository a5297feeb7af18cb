#include <windows.h>

#include <vector>

#include "base/wide.h"
#include "platform/busy_retry_win.h"
#include "platform/fs_tree.h"
#include "platform/full_path.h"

namespace tarro {

namespace {

bool missing(DWORD code) { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; }

struct Found {
  std::wstring name;
  DWORD attributes;
};

// The entries of a folder with the attributes the listing itself gives, so
// a reparse point is known as one without another look at its name.
DWORD listEntries(const std::wstring& dir, std::vector<Found>& out) {
  WIN32_FIND_DATAW data;
  HANDLE h = FindFirstFileExW((dir + L"\\*").c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                              nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (h == INVALID_HANDLE_VALUE) return GetLastError();
  do {
    std::wstring name = data.cFileName;
    if (name != L"." && name != L"..") out.push_back({std::move(name), data.dwFileAttributes});
  } while (FindNextFileW(h, &data));
  DWORD code = GetLastError();
  FindClose(h);
  return code == ERROR_NO_MORE_FILES ? 0 : code;
}

// Removes one entry whose attributes are known. A reparse point (symbolic
// link, junction, mount point) is removed as the entry it is and never
// entered: std::filesystem under MinGW does not see junctions as links and
// would delete whatever they point to.
DWORD removeEntry(const std::wstring& path, DWORD attributes, const Context& ctx) {
  if (ctx.err()) return ERROR_CANCELLED;
  if (attributes & FILE_ATTRIBUTE_READONLY) {
    SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  }
  const bool folder = attributes & FILE_ATTRIBUTE_DIRECTORY;
  if (folder && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    std::vector<Found> entries;
    if (DWORD code = listEntries(path, entries); code && !missing(code)) return code;
    DWORD first = 0;
    for (const Found& e : entries) {
      DWORD code = removeEntry(path + L"\\" + e.name, e.attributes, ctx);
      if (code == ERROR_CANCELLED) return code;
      if (code && !first) first = code;
    }
    if (first) return first;
  }
  if (folder ? RemoveDirectoryW(path.c_str()) : DeleteFileW(path.c_str())) return 0;
  DWORD code = GetLastError();
  return missing(code) ? 0 : code;
}

// A program that has just run from inside a folder (the game probe), or a
// virus scanner opening a new executable, can keep it busy for a moment. A
// folder stays "not empty" while a file in it that another handle held is
// still being deleted.
bool removalBusy(DWORD code) { return detail::heldByAnother(code) || code == ERROR_DIR_NOT_EMPTY; }

}  // namespace

Error removeTree(const std::string& path, const Context& ctx, const BusyRetry& retry) {
  const auto extended = longPath(path);
  if (!extended) return Error::fromSystem("remove", ERROR_INVALID_NAME, path);
  const std::wstring& w = *extended;
  DWORD code = detail::retryWhileBusy(
      [&]() -> DWORD {
        DWORD attributes = GetFileAttributesW(w.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) {
          DWORD e = GetLastError();
          return missing(e) ? 0 : e;
        }
        return removeEntry(w, attributes, ctx);
      },
      removalBusy, ctx, retry);
  if (code == ERROR_CANCELLED) {
    if (Error e = ctx.err()) return e;
  }
  return code ? Error::fromSystem("remove", static_cast<int>(code), path) : Error();
}

Error renamePath(const std::string& from, const std::string& to) {
  const auto wFrom = longPath(from), wTo = longPath(to);
  if (!wFrom || !wTo) {
    return Error::fromSystem("rename " + from, ERROR_INVALID_NAME, to).quoting(from);
  }
  if (auto info = lookupPath(to); !info) {
    return info.error();
  } else if (info->kind != FileKind::none) {
    return Error::fromSystem("rename " + from, ERROR_ALREADY_EXISTS, to).quoting(from);
  }
  DWORD code = detail::retryWhileBusy(
      [&]() -> DWORD { return MoveFileExW(wFrom->c_str(), wTo->c_str(), 0) ? 0 : GetLastError(); },
      detail::heldByAnother, Context(), BusyRetry{});
  return code ? Error::fromSystem("rename " + from, static_cast<int>(code), to).quoting(from)
              : Error();
}

Result<std::vector<DirEntry>> listDir(const std::string& path) {
  const auto w = longPath(path);
  if (!w) return fail(Error::fromSystem("open", ERROR_INVALID_NAME, path));
  std::vector<Found> found;
  if (DWORD code = listEntries(*w, found)) {
    return fail(Error::fromSystem("open", static_cast<int>(code), path));
  }
  std::vector<DirEntry> out;
  for (const Found& f : found) {
    std::string name = narrow(f.name);
    auto info = lookupPath(joinPath(path, name));
    if (!info) return fail(info.error());
    out.push_back({std::move(name), info->kind});
  }
  return out;
}

}  // namespace tarro
