#include "update/release/trust.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "base/codec.h"
#include "support/release_fixture.h"
#include "update/release/release.h"

namespace tarro {
namespace {

using namespace std::chrono_literals;

// The vectors OpenSSL made (tests/data/trust/make_vectors.sh), never the
// launcher's own signing code.
std::string vector(const std::string& name) {
  const char* dir = std::getenv("TM_TEST_SOURCE_DIR");
  if (!dir) return "";
  std::ifstream in(std::filesystem::u8path(dir) / "data" / "trust" / name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TimePoint at(const char* text) { return *parseExpiry(text); }

// The source a launcher whose root is the vectors' root key builds, with
// its clock at `now`.
ReleaseSource rootSource(TimePoint now) {
  ReleaseSource source;
  source.URL = "https://releases.example.test/launcher/stable.json";
  source.Key = *hexDecode(vector("root.hex").substr(0, 64));
  source.Clock = [now] { return now; };
  return source;
}

const TimePoint kNow = at("2027-01-01T00:00:00Z");

// Empty: accepted.
std::string outcome(const Result<TrustedRelease>& r) { return r ? "" : r.error().message(); }

TEST(TrustVectors, TheChainOfKeys) {
  ASSERT_EQ(vector("root.hex").size(), 64u) << "tests/data/trust is missing";
  struct Case {
    const char* name;
    const char* file;
    int64_t highestSequence;
    std::string error;
    int64_t sequence = 0;  // of the accepted release
  };
  const Case cases[] = {
      {"root-signed, nothing delegated yet", "root-signed.json", 0, ""},
      {"delegated", "delegated.json", 0, "", 1},
      {"delegated at the sequence already taken", "delegated.json", 1, "", 1},
      {"the root can always sign", "root-signed.json", 2, ""},
      {"a release key the delegation does not name", "undelegated-key.json", 0,
       "invalid release signature"},
      {"a delegation another key signed", "delegation-by-other-root.json", 0,
       "invalid release key signature"},
      {"a tampered delegation payload", "tampered-delegation.json", 0,
       "invalid release key signature"},
      {"an expired delegation", "expired-key.json", 0, "release key expired"},
      {"a lower sequence after a higher one", "delegated.json", 2, "release key revoked"},
      {"the next release key", "delegated-seq2.json", 2, "", 2},
      {"a malformed manifest expiry", "bad-expiry.json", 0, "invalid release"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = rootSource(kNow).verifyCurrent(vector(c.file), c.highestSequence);
    EXPECT_EQ(outcome(got), c.error);
    if (got) EXPECT_EQ(got->sequence(), c.sequence);
  }
}

// A manifest or a release key is taken up to an hour past its time (a
// player's clock may be wrong), never later; expiry is a kind of its own
// for the dock, and the signatures alone still hold for a kept manifest.
TEST(TrustVectors, ExpiryAfterAnHourOfGrace) {
  struct Case {
    const char* name;
    const char* file;
    TimePoint now;
    std::string error;
  };
  const TimePoint expiry = at("2030-01-01T00:00:00Z");
  const Case cases[] = {
      {"manifest a day before", "expiring-manifest.json", expiry - 24h, ""},
      {"manifest 59 minutes past", "expiring-manifest.json", expiry + 59min, ""},
      {"manifest 60 minutes past", "expiring-manifest.json", expiry + 60min, ""},
      {"manifest 61 minutes past", "expiring-manifest.json", expiry + 61min,
       "release manifest expired"},
      {"delegated manifest 61 minutes past", "expiring-delegated-manifest.json", expiry + 61min,
       "release manifest expired"},
      {"release key 59 minutes past", "expiring-key.json", expiry + 59min, ""},
      {"release key 61 minutes past", "expiring-key.json", expiry + 61min, "release key expired"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string data = vector(c.file);
    auto got = rootSource(c.now).verifyCurrent(data, 0);
    EXPECT_EQ(outcome(got), c.error);
    if (!got) {
      EXPECT_TRUE(got.error().is(ErrorKind::expired));
      // An installed build's kept manifest is checked by its signatures and
      // rules alone: the build stays playable.
      EXPECT_TRUE(rootSource(c.now).verify(data).has_value());
    }
  }
}

// The delegation document is read by the rules every manifest is read by:
// names in any case, unknown members skipped, a repeat applied over the
// earlier, null leaving a field alone, exactly one value, integers that fit.
// Every vector is signed by the root, so only the rules decide.
TEST(TrustVectors, DelegationReadingRules) {
  struct Case {
    const char* name;
    std::string error;  // "": accepted; "*": the decoder's own error
  };
  const std::string invalid = "invalid release key delegation";
  const Case cases[] = {
      {"exact", ""},
      {"capitals", ""},
      {"unknown-member", ""},
      {"repeat-good-last", ""},
      {"repeat-bad-last", "invalid release signature"},
      {"repeat-sequence-zero-last", invalid},
      {"null-sequence", invalid},
      {"null-after-value", ""},
      {"no-expires", invalid},
      {"sequence-as-text", "*"},
      {"key-as-number", "*"},
      {"sequence-too-large", "*"},
      {"sequence-largest", ""},
      {"sequence-fraction", "*"},
      {"sequence-exponent", "*"},
      {"sequence-zero", invalid},
      {"sequence-negative", invalid},
      {"trailing-data", "*"},
      {"two-values", "*"},
      {"trailing-nul", "*"},
      {"trailing-space", ""},
      {"not-an-object", "*"},
      {"cut-short", "*"},
      {"invalid-utf8-unknown", ""},
      {"key-upper-case", invalid},
      {"key-short", invalid},
      {"expires-offset", invalid},
      {"expires-fraction", invalid},
      {"expires-lower-z", invalid},
      {"expires-space", invalid},
      {"expires-date-only", invalid},
      {"expires-february-30", invalid},
      {"expires-leap-day", ""},
      {"expires-hour-24", invalid},
      {"expires-as-number", "*"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string data = vector(std::string("edge-") + c.name + ".json");
    ASSERT_FALSE(data.empty());
    std::string got = outcome(rootSource(kNow).verifyCurrent(data, 0));
    if (c.error == "*") {
      EXPECT_NE(got, "");
      EXPECT_NE(got, invalid);
      EXPECT_NE(got, "invalid release key signature");
    } else {
      EXPECT_EQ(got, c.error);
    }
    // A kept manifest is read by the same rules.
    EXPECT_EQ(rootSource(kNow).verify(data).has_value(), c.error.empty());
  }
}

TEST(Expiry, OnlyTheOneForm) {
  struct Case {
    const char* text;
    bool valid;
  };
  const Case cases[] = {
      {"2027-06-30T00:00:00Z", true},  {"1970-01-01T00:00:00Z", true},
      {"2028-02-29T23:59:59Z", true},  {"2000-02-29T12:00:00Z", true},
      {"2100-02-29T12:00:00Z", false}, {"2027-02-29T00:00:00Z", false},
      {"2027-04-31T00:00:00Z", false}, {"2027-13-01T00:00:00Z", false},
      {"2027-00-10T00:00:00Z", false}, {"2027-06-00T00:00:00Z", false},
      {"2027-06-30T23:60:00Z", false}, {"2027-06-30T23:59:60Z", false},
      {"2027-06-30T00:00:00", false},  {"2027-06-30T00:00:00+01:00", false},
      {"2027-6-30T00:00:00Z", false},  {" 2027-06-30T00:00:00Z", false},
      {"2027-06-30t00:00:00Z", false}, {"2027-06-30T00:00:00ZZ", false},
      {"2027-06-3OT00:00:00Z", false}, {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parseExpiry(c.text).has_value(), c.valid);
    if (c.valid) EXPECT_EQ(formatExpiry(*parseExpiry(c.text)), c.text);
  }
  EXPECT_EQ(parseExpiry("1970-01-02T00:00:01Z")->time_since_epoch(), 86401s);
  EXPECT_EQ(formatExpiry(at("2027-12-31T23:59:59Z") + 1s), "2028-01-01T00:00:00Z");
}

TEST(Versions, DelegationsNeedANewEnoughLauncher) {
  EXPECT_TRUE(versionBelow("1.0.10", firstDelegationLauncher));
  EXPECT_TRUE(versionBelow("1.0", "1.0.1"));
  EXPECT_FALSE(versionBelow("1.1.0", firstDelegationLauncher));
  EXPECT_FALSE(versionBelow("1.10.0", "1.9.9"));
  EXPECT_FALSE(versionBelow("2", "1.99"));
}

// A release with a malformed expiry is invalid in the launcher's own rules,
// which the publisher's tools share; without the member it verifies as
// before, and the envelope without a delegation keeps its bytes.
TEST(Verify, ExpiresMember) {
  test::ReleaseFixture fx;
  ReleaseSource source = test::verifyingSource();
  EXPECT_EQ(fx.payload().find("expires"), std::string::npos);
  EXPECT_EQ(fx.envelope().find("delegation"), std::string::npos);
  fx.release.Expires = "2030-01-01T00:00:00Z";
  EXPECT_TRUE(source.verify(fx.envelope()));
  for (const char* bad : {"", "2030-01-01", "tomorrow"}) {
    SCOPED_TRACE(bad);
    fx.release.Expires = bad;
    auto r = source.verify(fx.envelope());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "invalid release");
  }
}

}  // namespace
}  // namespace tarro
