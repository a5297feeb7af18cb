// An independent Ed25519 implementation (OpenSSL's command-line tool) agrees
// with the envelopes `sign` writes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#include "app/signing.h"
#include "base/codec.h"
#include "support/temp_dir.h"
#include "update/release/json.h"
#include "update/release/release.h"

namespace tarro {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Wraps a raw 32-byte key in PEM by putting a fixed DER header before it. The base64 stays on one
// line, which fits PEM's limit of 64 characters: the 12-byte public header gives 44 bytes and 60
// characters, the 16-byte private one 48 bytes and 64.
std::string pem(const char* label, const std::string& derPrefixHex, const std::string& key) {
  return std::string("-----BEGIN ") + label + "-----\n" +
         base64Encode(hexDecode(derPrefixHex).value_or("") + key) + "\n-----END " + label +
         "-----\n";
}

// Zero means the shell ran the command and it succeeded; other values mix exit codes and signals,
// so compare with zero only. The redirection binds to the last command in the string.
int run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

TEST(SignReleaseOpenSSL, SignatureVerifiesAndMatches) {
  ASSERT_EQ(run("openssl version"), 0) << "openssl is missing; scripts/setup installs it";
  TempDir dir;
  fs::path key = dir.path() / "key.json", out = dir.path() / "envelope.json";
  fs::path release = dir.path() / "release.json";
  test::writeFile(release, R"({"schema":1,"generation":7})"
                           "\n");
  ASSERT_FALSE(generateKey(key.string()));
  ASSERT_FALSE(signRelease(release.string(), key.string(), out.string()));

  auto members = json::decode<std::map<std::string, std::string>>(test::readFile(key));
  auto envelope = json::decode<Envelope>(test::readFile(out));
  ASSERT_TRUE(members && envelope);
  // A missing member reads as an empty string, and the size check below then stops the test before
  // substr(32) could throw. The 64 bytes are the 32-byte seed followed by the public key.
  std::string privateKey = base64Decode((*members)["privateKey"]).value_or("");
  ASSERT_EQ(privateKey.size(), 64u);
  test::writeFile(dir.path() / "pub.pem",
                  pem("PUBLIC KEY", "302a300506032b6570032100", privateKey.substr(32)));
  test::writeFile(dir.path() / "priv.pem",
                  pem("PRIVATE KEY", "302e020100300506032b657004220420", privateKey.substr(0, 32)));
  test::writeFile(dir.path() / "sig.bin", base64Decode(envelope->Signature).value_or(""));
  test::writeFile(dir.path() / "payload.bin", base64Decode(envelope->Payload).value_or(""));

  // Ed25519 takes the message itself, not a digest of it, hence -rawin. The string ends at -in so
  // that the two checks differ only in the file appended.
  std::string verify = "openssl pkeyutl -verify -pubin -inkey " + quoted(dir.path() / "pub.pem") +
                       " -rawin -sigfile " + quoted(dir.path() / "sig.bin") + " -in ";
  EXPECT_EQ(run(verify + quoted(dir.path() / "payload.bin")), 0);
  test::writeFile(dir.path() / "tampered.bin", R"({"schema":1,"generation":8})"
                                               "\n");
  // A nonzero result could also mean an unreadable key; the check above, passing with the same key
  // and signature, rules that out.
  EXPECT_NE(run(verify + quoted(dir.path() / "tampered.bin")), 0);

  // Ed25519 is deterministic, so OpenSSL must produce the very same bytes.
  ASSERT_EQ(run("openssl pkeyutl -sign -inkey " + quoted(dir.path() / "priv.pem") + " -rawin -in " +
                quoted(release) + " -out " + quoted(dir.path() / "ossl.bin")),
            0);
  EXPECT_EQ(test::readFile(dir.path() / "ossl.bin"), test::readFile(dir.path() / "sig.bin"));
}

}  // namespace
}  // namespace tarro
