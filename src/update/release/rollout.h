#pragma once
// Which installs a staged release reaches. Each install draws its number
// from its own random identity and the release's rollout key, so a player
// is in or out the same way on every check, a wider share of the same key
// keeps everyone it had, and a new key draws anew. Nothing about the player
// goes into it, and nothing of it leaves the computer.
#include <array>
#include <cstdint>
#include <string_view>

#include "update/release/release.h"

namespace tarro {

// An install's identity: 16 random bytes (install-id.json).
using InstallID = std::array<uint8_t, 16>;

// 0..99: the first 8 bytes of SHA-256(identity bytes, then the key's 32
// characters), big-endian, modulo 100.
int cohortOf(const InstallID& id, std::string_view rolloutKey);

// Whether an install with this identity is among the share the release
// reaches. A release without a rollout below 100 reaches every install.
bool inRollout(const Release& release, const InstallID& id);

}  // namespace tarro
