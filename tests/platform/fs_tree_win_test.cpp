#include <aclapi.h>
#include <gtest/gtest.h>
#include <windows.h>
#include <winioctl.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <vector>

#include "base/wide.h"
#include "platform/fs.h"
#include "platform/fs_tree.h"
#include "support/release_server_platform.h"
#include "support/temp_dir.h"

namespace tarro {
namespace {

namespace fs = std::filesystem;

// A junction (mount point) at `link` to the absolute folder `target`: what
// mklink /J makes, and what std::filesystem does not recognise as a link.
bool makeJunction(const fs::path& link, const fs::path& target) {
  fs::create_directory(link);
  HANDLE h = CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const std::wstring substitute = L"\\??\\" + target.wstring(), print = target.wstring();
  const size_t names = (substitute.size() + 1 + print.size() + 1) * sizeof(wchar_t);
  std::vector<uint8_t> buffer(8 + 8 + names);
  auto put16 = [&](size_t at, size_t v) {
    buffer[at] = static_cast<uint8_t>(v & 0xff);
    buffer[at + 1] = static_cast<uint8_t>(v >> 8);
  };
  const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
  std::memcpy(buffer.data(), &tag, 4);
  put16(4, 8 + names);                                   // data length
  put16(8, 0);                                           // substitute offset
  put16(10, substitute.size() * sizeof(wchar_t));        // substitute length
  put16(12, (substitute.size() + 1) * sizeof(wchar_t));  // print offset
  put16(14, print.size() * sizeof(wchar_t));             // print length
  std::memcpy(buffer.data() + 16, substitute.c_str(), (substitute.size() + 1) * sizeof(wchar_t));
  std::memcpy(buffer.data() + 16 + (substitute.size() + 1) * sizeof(wchar_t), print.c_str(),
              (print.size() + 1) * sizeof(wchar_t));
  DWORD returned = 0;
  BOOL ok = DeviceIoControl(h, FSCTL_SET_REPARSE_POINT, buffer.data(),
                            static_cast<DWORD>(buffer.size()), nullptr, 0, &returned, nullptr);
  CloseHandle(h);
  return ok;
}

bool underWine() {
  return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

// Under Wine a Linux symbolic link, made by a Linux program: Wine lists it
// as a folder reparse point, as Windows lists a junction or a folder link.
bool makeLinuxLink(const fs::path& link, const fs::path& target) {
  test::startServerProcess("/bin/ln", {"-s", test::unixPath(target), test::unixPath(link)});
  // Wine cannot wait for a Linux process: the link's arrival is the answer.
  for (int i = 0; i < 500; ++i) {
    if (GetFileAttributesW(link.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    Sleep(20);
  }
  return false;
}

// A tree holding a folder link to the player's documents. Windows makes the
// link as a junction (what mklink /J makes, and what std::filesystem under
// MinGW does not see as a link) or as a folder symbolic link. Wine makes
// neither (FSCTL_SET_REPARSE_POINT is not supported, CreateSymbolicLinkW
// reports success and makes nothing), so there the link is a Linux one,
// which reaches the removal with the same attributes. Wine cannot remove
// that link either: deleting it deletes through it and finds the folder
// not empty. The removal then fails with the link left alone, and the rest
// of the tree gone.
TEST(RemoveTreeWin, FolderLinkIsNotEntered) {
  struct Case {
    const char* name;
    std::function<bool(const fs::path&, const fs::path&)> link;
  };
  std::vector<Case> cases;
  if (underWine()) {
    cases.push_back({"Linux symbolic link", makeLinuxLink});
  } else {
    cases.push_back({"junction", makeJunction});
    cases.push_back({"folder symbolic link", [](const fs::path& at, const fs::path& target) {
                       test::makeLink(at, target, true);
                       return true;
                     }});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir tmp;
    const fs::path outside = tmp.path() / "Documents";
    test::writeFile(outside / "keep.txt", "the player's file");
    const fs::path tree = tmp.path() / ".install-9";
    test::writeFile(tree / "TarroMerund.exe", "exe");
    const fs::path at = tree / "sub" / "into documents";
    fs::create_directories(at.parent_path());
    ASSERT_TRUE(c.link(at, outside)) << GetLastError();
    const DWORD attributes = GetFileAttributesW(at.c_str());
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES) << "no link was made";
    ASSERT_NE(attributes & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
    ASSERT_NE(attributes & FILE_ATTRIBUTE_DIRECTORY, 0u);

    // Nothing holds the tree: the wait for a busy entry only makes Wine's
    // refusal slow.
    const BusyRetry shortWait{std::chrono::milliseconds(100), std::chrono::milliseconds(10)};
    Error e = removeTree(test::u8string(tree), Context(), shortWait);
    EXPECT_EQ(test::readFile(outside / "keep.txt"), "the player's file");
    if (underWine()) {
      EXPECT_EQ(e.systemCode(), ERROR_DIR_NOT_EMPTY) << e.message();
      EXPECT_FALSE(fs::exists(fs::symlink_status(tree / "TarroMerund.exe")));
      EXPECT_NE(GetFileAttributesW(at.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
      continue;
    }
    EXPECT_FALSE(e) << e.message();
    EXPECT_EQ(GetFileAttributesW(tree.c_str()), INVALID_FILE_ATTRIBUTES);
  }
}

// The SIDs of the entries of a path's access list, in order, and whether
// the list shuts out what the parent would pass on.
struct AccessList {
  std::vector<std::vector<uint8_t>> sids;
  bool protectedOrEmptyInherited = true;
};

AccessList accessList(const std::string& path) {
  AccessList out;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  EXPECT_EQ(GetNamedSecurityInfoW(test::u8path(path).c_str(), SE_FILE_OBJECT,
                                  DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr, &sd),
            ERROR_SUCCESS);
  if (!dacl) return out;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(dacl, i, &ace)) continue;
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    if (allowed->Header.AceFlags & INHERITED_ACE) out.protectedOrEmptyInherited = false;
    auto* sid = reinterpret_cast<uint8_t*>(&allowed->SidStart);
    out.sids.emplace_back(sid, sid + GetLengthSid(&allowed->SidStart));
  }
  LocalFree(sd);
  return out;
}

// Folders get the owner-only list that files get: a folder inheriting its
// parent's list could let other accounts add files to a build.
TEST(MakeDirsWin, FoldersGetTheFilesOwnerOnlyList) {
  test::TempDir tmp;
  const std::string top = tmp.str("owner only"), nested = tmp.str("owner only/a/b");
  ASSERT_FALSE(makeDirs(nested));
  const std::string staging = tmp.str("owner only/.install-1");
  ASSERT_FALSE(makeDirNew(staging));
  const std::string file = tmp.str("owner only/a/state.json");
  auto created = File::createNew(file);
  ASSERT_TRUE(created.has_value()) << created.error().message();
  ASSERT_FALSE(created->close());
  const AccessList fileList = accessList(file);
  ASSERT_FALSE(fileList.sids.empty());
  for (const std::string& dir : {top, nested, staging}) {
    SCOPED_TRACE(dir);
    const AccessList dirList = accessList(dir);
    EXPECT_EQ(dirList.sids, fileList.sids);
    EXPECT_TRUE(dirList.protectedOrEmptyInherited);
  }
}

}  // namespace
}  // namespace tarro
