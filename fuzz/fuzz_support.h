#pragma once
// Shared pieces of the fuzz targets: the test signing key, splitting one
// input into several texts, and a property check that libFuzzer sees as a
// crash so the input that broke it is kept.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/codec.h"
#include "update/updater.h"

namespace tarro::fuzz {

inline void require(bool ok, const char* property) {
  if (ok) return;
  std::fprintf(stderr, "property broken: %s\n", property);
  std::fflush(stderr);
  std::abort();
}

inline std::string_view text(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// A NUL byte separates the parts, so the mutator can move text between them.
inline std::vector<std::string> splitAtNul(std::string_view input) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t end = input.find('\0', start);
    parts.emplace_back(input.substr(start, end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

inline std::string mustHex(std::string_view hex) {
  auto bytes = hexDecode(hex);
  require(bytes.has_value(), "test key is hexadecimal");
  return bytes.value_or("");
}

// tests/support/test_key.txt, passed in by the build.
inline const std::string& testSeed() {
  static const std::string seed = mustHex(TM_FUZZ_TEST_SEED_HEX);
  return seed;
}
inline const std::string& testPublicKey() {
  static const std::string key = mustHex(TM_FUZZ_TEST_PUBLIC_KEY_HEX);
  return key;
}

inline constexpr const char* manifestURL = "https://releases.example.test/launcher/stable.json";

inline ReleaseSource verifyingSource() {
  ReleaseSource source;
  source.URL = manifestURL;
  source.Key = testPublicKey();
  return source;
}

// A private folder for targets that go through files, removed at exit.
// Memory-backed where the system has one, so the many small writes and the
// flushes of atomic writes cost little.
class ScratchDir {
 public:
  ScratchDir() {
    std::error_code ec;
    std::filesystem::path base = std::filesystem::exists("/dev/shm", ec)
                                     ? std::filesystem::path("/dev/shm")
                                     : std::filesystem::temp_directory_path();
    std::string pattern = (base / "tm-fuzz-XXXXXX").string();
    require(mkdtemp(pattern.data()) != nullptr, "scratch folder created");
    path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  std::string str(const char* name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// Plain overwrite: the targets feed files to readers, they do not test writers.
inline void putFile(const std::string& path, std::string_view bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  require(f != nullptr, "scratch file opens");
  require(std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size(), "scratch file written");
  std::fclose(f);
}

}  // namespace tarro::fuzz
