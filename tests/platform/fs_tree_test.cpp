#include "platform/fs_tree.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace tarro {
namespace {

namespace fs = std::filesystem;

// A folder being removed may hold links that someone else placed there (a
// game run can write into a staging or version folder). Removing the tree
// removes the links, never what they point to.
TEST(RemoveTree, RemovesLinksNotTheirTargets) {
  test::TempDir tmp;
  const fs::path outside = tmp.path() / "player's saves";
  test::writeFile(outside / "slot 1.sav", "precious");
  test::writeFile(outside / "deeper" / "slot 2.sav", "precious too");
  const fs::path tree = tmp.path() / ".install-17";
  test::writeFile(tree / "data" / "level.bin", "level");
  test::makeLink(tree / "data" / "saves link", outside, true);
  test::makeLink(tree / "slot link.sav", outside / "slot 1.sav", false);

  ASSERT_FALSE(removeTree(test::u8string(tree)));
  EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
  EXPECT_EQ(test::readFile(outside / "slot 1.sav"), "precious");
  EXPECT_EQ(test::readFile(outside / "deeper" / "slot 2.sav"), "precious too");
}

TEST(RemoveTree, FileAndMissingPath) {
  test::TempDir tmp;
  const fs::path file = tmp.path() / ".pending-3";
  test::writeFile(file, "x");
  EXPECT_FALSE(removeTree(test::u8string(file)));
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(removeTree(test::u8string(tmp.path() / "never there")));
}

}  // namespace
}  // namespace tarro
