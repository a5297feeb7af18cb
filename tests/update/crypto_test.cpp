#include "update/release/crypto.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "base/codec.h"

namespace tarro {
namespace {

std::string unhex(std::string_view s) {
  if (s == "-") return "";
  auto r = hexDecode(s);
  EXPECT_TRUE(r.has_value());
  return r.value_or("");
}

// One line per published vector (seed, public key, message, signature).
TEST(Ed25519, Rfc8032Vectors) {
  const char* dir = std::getenv("TM_TEST_SOURCE_DIR");
  ASSERT_NE(dir, nullptr);
  std::ifstream in(std::string(dir) + "/support/ed25519-rfc8032.txt");
  ASSERT_TRUE(in.good());
  std::string line;
  int seen = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string seed, pub, msg, sig;
    fields >> seed >> pub >> msg >> sig;
    SCOPED_TRACE(line.substr(0, 16));
    EXPECT_EQ(hexEncode(ed25519PublicKey(unhex(seed)).value()), pub);
    EXPECT_EQ(hexEncode(ed25519Sign(unhex(seed), unhex(msg)).value()), sig);
    EXPECT_TRUE(ed25519Verify(unhex(pub), unhex(msg), unhex(sig)));
    std::string bad = unhex(sig);
    bad[5] ^= 1;
    EXPECT_FALSE(ed25519Verify(unhex(pub), unhex(msg), bad));
    EXPECT_FALSE(ed25519Verify(unhex(pub), unhex(msg) + "x", unhex(sig)));
    EXPECT_FALSE(ed25519Verify(unhex(pub).substr(1), unhex(msg), unhex(sig)));
    ++seen;
  }
  EXPECT_GT(seen, 0);
}

TEST(Ed25519, GeneratedKeysDifferAndSign) {
  auto a = ed25519Generate(), b = ed25519Generate();
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->seed, b->seed);
  EXPECT_EQ(a->privateKey().substr(32), a->publicKey);
  auto sig = ed25519Sign(a->seed, "release");
  ASSERT_TRUE(sig);
  EXPECT_TRUE(ed25519Verify(a->publicKey, "release", *sig));
  EXPECT_FALSE(ed25519Verify(b->publicKey, "release", *sig));
}

// S + L and S + 2L verify the same equation as S; only the reduced form is
// the signature, or anyone could mint new valid-looking signatures. A public
// key whose y is not below p is a second spelling of another key.
TEST(Ed25519, NonCanonicalEncodingsRefused) {
  auto kp = ed25519Generate();
  ASSERT_TRUE(kp);
  auto sig = ed25519Sign(kp->seed, "release");
  ASSERT_TRUE(sig);
  ASSERT_TRUE(ed25519Verify(kp->publicKey, "release", *sig));

  // Little-endian group order L and field prime p.
  const std::string order =
      unhex("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");
  auto plusOrder = [&](std::string s) {
    unsigned carry = 0;
    for (size_t i = 0; i < 32; ++i) {
      unsigned v =
          static_cast<unsigned char>(s[32 + i]) + static_cast<unsigned char>(order[i]) + carry;
      s[32 + i] = static_cast<char>(v & 0xff);
      carry = v >> 8;
    }
    return s;
  };
  EXPECT_FALSE(ed25519Verify(kp->publicKey, "release", plusOrder(*sig)));
  std::string maxS = *sig;
  for (size_t i = 32; i < 64; ++i) maxS[i] = '\xff';
  EXPECT_FALSE(ed25519Verify(kp->publicKey, "release", maxS));

  // The identity point's y = 1 written as 1 + p: libgcrypt reduces it.
  const std::string identityPlusP =
      unhex("eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f");
  // With A the identity, [S]B = R checks out for R = B and S = 1 with any message.
  const std::string base =
      unhex("5866666666666666666666666666666666666666666666666666666666666666");
  std::string forged =
      base + unhex("0100000000000000000000000000000000000000000000000000000000000000");
  EXPECT_FALSE(ed25519Verify(identityPlusP, "anything", forged));
}

TEST(Sha256, KnownDigestsAndStreaming) {
  EXPECT_EQ(sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  Sha256 h;
  h.update("a");
  h.update("bc");
  EXPECT_EQ(h.hexDigest(), sha256Hex("abc"));
}

TEST(Codec, Base64Rules) {
  struct Case {
    const char* in;
    const char* out;  // nullptr: error
  };
  const Case cases[] = {
      {"", ""},           {"YQ==", "a"},         {"YWI=", "ab"},
      {"YWJj", "abc"},    {"YW\r\nJj", "abc"},   {"YWJj\n", "abc"},
      {"YQ", nullptr},    {"YQ=", nullptr},      {"Y===", nullptr},
      {"YWJj=", nullptr}, {"YQ==YQ==", nullptr}, {"YW Jj", nullptr},
      {"YW-j", nullptr},  {"YQ==\r\n", "a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    auto r = base64Decode(c.in);
    if (c.out) {
      ASSERT_TRUE(r.has_value()) << r.error().message();
      EXPECT_EQ(*r, c.out);
      if (std::string_view(c.in).find_first_of("\r\n") == std::string_view::npos) {
        EXPECT_EQ(base64Encode(*r), c.in);
      }
    } else {
      EXPECT_FALSE(r.has_value());
    }
  }
}

TEST(Codec, HexAndDigestPattern) {
  EXPECT_EQ(hexEncode("\x01\xab"), "01ab");
  EXPECT_EQ(hexDecode("01AB").value(), "\x01\xab");
  EXPECT_FALSE(hexDecode("0").has_value());
  EXPECT_FALSE(hexDecode("zz").has_value());
  std::string id(64, 'a');
  EXPECT_TRUE(isDigest(id));
  EXPECT_FALSE(isDigest(id.substr(1)));
  EXPECT_FALSE(isDigest(std::string(64, 'A')));
  EXPECT_FALSE(isDigest(id + "0"));
}

}  // namespace
}  // namespace tarro
