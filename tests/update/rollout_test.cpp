// Which installs a staged release reaches, and the identity that decides it.
#include "update/release/rollout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/codec.h"
#include "platform/fs.h"
#include "support/temp_dir.h"
#include "update/install/install_id.h"
#include "update/release/crypto.h"
#include "update/transfer/atomic_file.h"

namespace tarro {
namespace {

// 200 identities that stand for 200 players: the first 16 bytes of
// SHA-256("install <n>"), so the list is the same on every run and target.
std::vector<InstallID> seededIdentities() {
  std::vector<InstallID> ids(200);
  for (size_t n = 0; n < ids.size(); ++n) {
    Sha256 hash;
    hash.update("install " + std::to_string(n));
    const std::string digest = hash.digest();
    std::copy_n(digest.begin(), ids[n].size(), ids[n].begin());
  }
  return ids;
}

Release staged(int64_t percent, std::string key) {
  Release r;
  r.Rollout = percent;
  r.RolloutKey = std::move(key);
  return r;
}

constexpr const char* kKey = "5f2b9c0e7a4d3b1c8e6f0a9d2c4b7e1f";

TEST(Rollout, TheDrawMatchesItsDefinition) {
  InstallID id;
  for (size_t i = 0; i < id.size(); ++i) id[i] = static_cast<uint8_t>(i);
  EXPECT_EQ(cohortOf(id, "00112233445566778899aabbccddeeff"), 94);
}

TEST(Rollout, SharesOfTwoHundredInstallsAreStableAndOnlyGrow) {
  const std::vector<InstallID> ids = seededIdentities();
  // The counts this draw gives for these identities and this key (worked
  // out apart from the launcher's code, from the definition alone).
  struct Case {
    int64_t percent;
    size_t takers;
  };
  const std::vector<Case> cases = {{0, 0}, {10, 21}, {50, 102}, {100, 200}};
  std::vector<std::vector<bool>> decided;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.percent);
    std::vector<bool> takes;
    for (const InstallID& id : ids) {
      const bool first = inRollout(staged(c.percent, kKey), id);
      // A player is in or out the same way on every check.
      EXPECT_EQ(first, inRollout(staged(c.percent, kKey), id));
      takes.push_back(first);
    }
    EXPECT_EQ(static_cast<size_t>(std::count(takes.begin(), takes.end(), true)), c.takers);
    decided.push_back(std::move(takes));
  }
  // Widening with the same key only ever adds players.
  for (size_t wider = 1; wider < decided.size(); ++wider) {
    for (size_t i = 0; i < ids.size(); ++i) {
      if (decided[wider - 1][i]) {
        EXPECT_TRUE(decided[wider][i]) << "install " << i;
      }
    }
  }
  // A new key draws the share anew: another set of players, about as many.
  size_t moved = 0, takers = 0;
  for (size_t i = 0; i < ids.size(); ++i) {
    const bool withNewKey = inRollout(staged(50, "0123456789abcdef0123456789abcdef"), ids[i]);
    takers += withNewKey;
    moved += withNewKey != decided[2][i];
  }
  EXPECT_GT(moved, 50u);
  EXPECT_GT(takers, 70u);
  EXPECT_LT(takers, 130u);
}

TEST(Rollout, AReleaseWithoutAShareReachesEveryone) {
  Release plain;
  for (const InstallID& id : seededIdentities()) EXPECT_TRUE(inRollout(plain, id));
}

TEST(InstallIdentity, IsMadeOnceAndKeptAndAMangledOneIsReplaced) {
  test::TempDir tmp;
  InstallLayout layout(tmp.str("root"));
  auto first = installID(layout);
  ASSERT_TRUE(first) << first.error().message();
  auto again = installID(layout);
  ASSERT_TRUE(again);
  EXPECT_EQ(*first, *again);
  auto text = readFile(layout.installIDFile());
  ASSERT_TRUE(text);
  const std::string hex =
      hexEncode(std::string_view(reinterpret_cast<const char*>(first->data()), first->size()));
  EXPECT_EQ(*text, "{\n  \"id\": \"" + hex + "\"\n}\n");

  // Another install draws another identity.
  test::TempDir other;
  auto elsewhere = installID(InstallLayout(other.str("root")));
  ASSERT_TRUE(elsewhere);
  EXPECT_NE(*elsewhere, *first);

  for (std::string mangled : {std::string("{\"id\": \"") + std::string(31, 'a') + "\"}",
                              std::string("{\"id\": \"") + std::string(32, 'A') + "\"}",
                              std::string("{\"id\": 7}"), std::string("not json")}) {
    SCOPED_TRACE(mangled);
    ASSERT_FALSE(atomicBytes(layout.installIDFile(), mangled));
    auto made = installID(layout);
    ASSERT_TRUE(made);
    auto kept = installID(layout);
    ASSERT_TRUE(kept);
    EXPECT_EQ(*made, *kept);
  }
}

}  // namespace
}  // namespace tarro
