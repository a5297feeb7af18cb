/*
 * Exercises key generation and release signing through real files in a temporary folder. Key files
 * are read back, decoded and compared with what the crypto functions derive from the seed;
 * envelopes are parsed and their signatures verified over the original bytes. The signing tests
 * share a fixture that makes a new key pair and release document for each test. Failure cases look
 * at both the error and the disk, since a refused call must leave existing files as they were.
 */
#include "app/signing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "base/codec.h"
#include "support/temp_dir.h"
#include "update/release/crypto.h"
#include "update/release/json.h"
#include "update/release/release.h"

namespace tarro {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// The private key is the 32-byte seed followed by the 32-byte public key, so the public half can
// be checked against the separate member.
struct KeyFile {
  std::string privateKey, publicKey;  // decoded bytes
};

// The two members use different encodings: base64 for the private key, hex for the public one.
// ASSERT macros need a void function, so failures are recorded with EXPECT and empty strings
// returned; callers must check sizes before slicing.
KeyFile readKey(const fs::path& p) {
  auto members = json::decode<std::map<std::string, std::string>>(test::readFile(p));
  EXPECT_TRUE(members);
  if (!members) return {};
  auto priv = base64Decode((*members)["privateKey"]);
  auto pub = hexDecode((*members)["publicKey"]);
  EXPECT_TRUE(priv && pub);
  return {priv.value_or(""), pub.value_or("")};
}

// The argument is inserted as raw JSON, so callers bring their own quotes; that lets a case pass a
// bare number such as 12. No public key member is written.
std::string keyJSON(std::string_view privateKeyMember) {
  return "{\n  \"privateKey\": " + std::string(privateKeyMember) + "\n}\n";
}

// The first path lies under folders that do not exist yet, so generateKey has to create them.
TEST(GenerateKey, NewKeyPairsInTheFileForm) {
  TempDir dir;
  fs::path a = dir.path() / "not yet" / "there" / "a.json", b = dir.path() / "b.json";
  ASSERT_FALSE(generateKey(test::u8string(a)));
  ASSERT_FALSE(generateKey(test::u8string(b)));

  std::string text = test::readFile(a);
  auto members = json::decode<std::map<std::string, std::string>>(text);
  ASSERT_TRUE(members);
  const std::string& privateText = (*members)["privateKey"];
  const std::string& publicText = (*members)["publicKey"];
  // Padded base64 turns 64 bytes into 22 groups of four characters, 88 in all.
  EXPECT_EQ(privateText.size(), 88u);
  EXPECT_TRUE(isDigest(publicText));
  // Rebuilding the whole text pins down member order, indentation and the final newline, which
  // decoding alone would let through.
  EXPECT_EQ(text, "{\n  \"privateKey\": \"" + privateText + "\",\n  \"publicKey\": \"" +
                      publicText + "\"\n}\n");

  KeyFile ka = readKey(a), kb = readKey(b);
  ASSERT_EQ(ka.privateKey.size(), 64u);
  EXPECT_EQ(ka.publicKey, ka.privateKey.substr(32));
  EXPECT_EQ(ed25519PublicKey(ka.privateKey.substr(0, 32)).value_or(""), ka.publicKey);
  EXPECT_NE(ka.privateKey, kb.privateKey);
  EXPECT_NE(ka.publicKey, kb.publicKey);
}

TEST(GenerateKey, RefusesAnythingThatExists) {
  TempDir dir;
  test::writeFile(dir.path() / "key.json", "precious");
  fs::create_directories(dir.path() / "folder");
  for (const char* name : {"key.json", "folder"}) {
    SCOPED_TRACE(name);
    Error e = generateKey(dir.str(name));
    EXPECT_EQ(e.message(), "key destination must be new");
  }
  EXPECT_EQ(test::readFile(dir.path() / "key.json"), "precious");
  EXPECT_TRUE(fs::is_empty(dir.path() / "folder"));
  // Under a file: the lookup or the folder creation fails; nothing is written.
  EXPECT_TRUE(generateKey(dir.str("key.json/inner.json")));
  // The path used the key file as a folder, so the failed attempt must not have replaced it.
  EXPECT_EQ(test::readFile(dir.path() / "key.json"), "precious");
}

// GoogleTest builds a new fixture for each test, so keys and outputs never carry over. A failed
// ASSERT in SetUp keeps the test body from running.
class SignRelease : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(generateKey(key()));
    keyPair = readKey(dir.path() / "key.json");
    // Any bytes are signed as they are: not JSON, with a zero byte and a CR.
    test::writeFile(dir.path() / "release.json", std::string("not json\0\r\n\xff", 13));
  }
  std::string key() const { return dir.str("key.json"); }
  std::string release() const { return dir.str("release.json"); }
  TempDir dir;
  KeyFile keyPair;
};

TEST_F(SignRelease, WritesAVerifiableDeterministicEnvelope) {
  fs::path out = dir.path() / "out dir" / "stable.json";
  test::writeFile(out, "previous envelope");
  ASSERT_FALSE(signRelease(release(), key(), test::u8string(out)));
  std::string first = test::readFile(out);
  // Signing again over the existing envelope must give identical bytes: Ed25519 uses no
  // randomness, and the file may hold nothing that varies between runs.
  ASSERT_FALSE(signRelease(release(), key(), test::u8string(out)));
  EXPECT_EQ(test::readFile(out), first);

  auto envelope = json::decode<Envelope>(first);
  ASSERT_TRUE(envelope);
  EXPECT_EQ(first, "{\n  \"payload\": \"" + envelope->Payload + "\",\n  \"signature\": \"" +
                       envelope->Signature + "\"\n}\n");
  std::string document = test::readFile(dir.path() / "release.json");
  EXPECT_EQ(base64Decode(envelope->Payload).value_or(""), document);
  std::string signature = base64Decode(envelope->Signature).value_or("");
  EXPECT_TRUE(ed25519Verify(keyPair.publicKey, document, signature));
  EXPECT_FALSE(ed25519Verify(keyPair.publicKey, document + " ", signature));
}

// The release and key are missing as well, so this message can only appear if the output is
// checked before either is read.
TEST_F(SignRelease, MissingOutputComesFirst) {
  Error e = signRelease(dir.str("no release"), dir.str("no key"), "");
  EXPECT_EQ(e.message(), "missing output");
}

TEST_F(SignRelease, RefusesBadKeysAndLeavesTheOutputAlone) {
  const std::string seed = keyPair.privateKey.substr(0, 32);
  std::string otherHalf = keyPair.privateKey;
  // Byte 40 lies in the public half (32 to 63). The seed stays intact but no longer derives the
  // stored public key, so length and encoding checks alone would accept this key.
  otherHalf[40] ^= 1;
  struct Case {
    const char* name;
    std::optional<std::string> keyFile;  // none: no key file at all
    const char* error;                   // nullptr: some error other than the key's
  } cases[] = {
      {"seed only", keyJSON("\"" + base64Encode(seed) + "\""), "invalid private signing key"},
      {"not base64", keyJSON("\"****\""), "invalid private signing key"},
      {"member absent", "{\"publicKey\": \"" + hexEncode(keyPair.publicKey) + "\"}",
       "invalid private signing key"},
      {"member name in other case",
       "{\"PrivateKey\": \"" + base64Encode(keyPair.privateKey) + "\"}",
       "invalid private signing key"},
      {"halves of different keys", keyJSON("\"" + base64Encode(otherHalf) + "\""),
       "invalid private signing key"},
      {"member is a number", keyJSON("12"), nullptr},
      {"not JSON", "privateKey=abc", nullptr},
      {"missing key file", std::nullopt, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path keyPath = dir.path() / "bad key.json";
    // Clears the key left by the previous case; otherwise the missing-file case would find one.
    // Removing an absent file is not an error.
    fs::remove(keyPath);
    if (c.keyFile) test::writeFile(keyPath, *c.keyFile);
    fs::path out = dir.path() / "out.json";
    test::writeFile(out, "old");
    Error e = signRelease(release(), test::u8string(keyPath), test::u8string(out));
    ASSERT_TRUE(e);
    if (c.error) {
      EXPECT_EQ(e.message(), c.error);
    } else {
      // Unreadable or malformed key files must keep their own error instead of being reported as a
      // bad key.
      EXPECT_NE(e.message(), "invalid private signing key");
    }
    EXPECT_EQ(test::readFile(out), "old");
  }
}

TEST_F(SignRelease, MissingReleaseIsTheFileSystemsError) {
  Error e = signRelease(dir.str("absent.json"), key(), dir.str("out.json"));
  EXPECT_NE(e.systemCode(), 0) << e.message();
  EXPECT_FALSE(fs::exists(dir.path() / "out.json"));
}

}  // namespace
}  // namespace tarro
