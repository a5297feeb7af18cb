/*
 * Reads the kept identity back from its JSON record or, failing that, draws random bytes, saves
 * them as hex and returns them.
 */
#include "update/install/install_id.h"

#include "base/codec.h"
#include "platform/fs.h"
#include "platform/random.h"
#include "update/release/json.h"
#include "update/transfer/atomic_file.h"

namespace tarro {

namespace {

struct InstallIDRecord {
  std::string ID;  // 32 lower-case hex digits
  template <class V>
  void fields(V& v) {
    v("id", ID);
  }
};

std::optional<InstallID> readID(const std::string& path) {
  auto bytes = readFile(path);
  // Any read error counts as no file, so even a passing one makes installID draw a new identity.
  if (!bytes) return std::nullopt;
  InstallIDRecord record;
  if (json::decodeInto(*bytes, record)) return std::nullopt;
  // Only the form this file is written in: anything else is replaced.
  if (!isRolloutKey(record.ID)) return std::nullopt;
  auto raw = hexDecode(record.ID);
  // std::copy checks no bounds, so the decoded length must match first: 32 digits give 16 bytes.
  if (!raw || raw->size() != InstallID().size()) return std::nullopt;
  InstallID id;
  std::copy(raw->begin(), raw->end(), id.begin());
  return id;
}

}  // namespace

Result<InstallID> installID(const InstallLayout& layout) {
  const std::string path = layout.installIDFile();
  if (auto kept = readID(path)) return *kept;
  InstallID id;
  if (Error e = systemRandom(id.data(), id.size())) return fail(e);
  InstallIDRecord record;
  record.ID = hexEncode(std::string_view(reinterpret_cast<const char*>(id.data()), id.size()));
  // A failed save returns the error, not an id the next call could not read back.
  if (Error e = atomicJSON(path, record)) return fail(e);
  return id;
}

}  // namespace tarro
