#include "update/release/crypto.h"

#include <gcrypt.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <utility>

#include "base/codec.h"
#include "platform/random.h"

namespace tarro {

namespace {

void initGcrypt() {
  static std::once_flag once;
  std::call_once(once, [] {
    gcry_check_version(nullptr);
    // No secure memory pool: keys live only briefly in the publishing modes.
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
  });
}

Error gcryError(std::string_view what, gcry_error_t err) {
  return Error(std::string(what) + ": " + gcry_strerror(err)).quoting(gcry_strerror(err));
}

struct Sexp {
  gcry_sexp_t p = nullptr;
  Sexp() = default;
  Sexp(Sexp&& o) noexcept : p(std::exchange(o.p, nullptr)) {}
  Sexp(const Sexp&) = delete;
  Sexp& operator=(const Sexp&) = delete;
  ~Sexp() {
    if (p) gcry_sexp_release(p);
  }
};

// The raw bytes of the named token inside an S-expression, e.g. "q" or "r".
std::string sexpBytes(gcry_sexp_t s, const char* token) {
  Sexp part;
  part.p = gcry_sexp_find_token(s, token, 0);
  if (!part.p) return {};
  size_t n = 0;
  const char* data = gcry_sexp_nth_data(part.p, 1, &n);
  return data ? std::string(data, n) : std::string();
}

Result<Sexp> privateKeySexp(std::string_view seed) {
  Sexp key;
  gcry_error_t err =
      gcry_sexp_build(&key.p, nullptr, "(private-key (ecc (curve Ed25519) (flags eddsa) (d %b)))",
                      static_cast<int>(seed.size()), seed.data());
  if (err) return fail(gcryError("ed25519 key", err));
  return key;
}

// a < b for two 32-byte little-endian numbers.
bool lessLittleEndian(const unsigned char* a, const unsigned char* b) {
  for (int i = 31; i >= 0; --i) {
    if (a[i] != b[i]) return a[i] < b[i];
  }
  return false;
}

// The group order L = 2^252 + 27742317777372353535851937790883648493.
constexpr unsigned char kGroupOrder[32] = {
    0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7, 0xa2, 0xde, 0xf9, 0xde, 0x14,
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};
// The field prime p = 2^255 - 19.
constexpr unsigned char kFieldPrime[32] = {
    0xed, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
    0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f};

// A point's y coordinate (the sign bit of x cleared) must be below p: libgcrypt
// reduces larger ones, which would give one point several spellings.
bool canonicalPoint(const char* encoded) {
  unsigned char y[32];
  std::memcpy(y, encoded, 32);
  y[31] &= 0x7f;
  return lessLittleEndian(y, kFieldPrime);
}

}  // namespace

struct Sha256::Impl {
  gcry_md_hd_t hd = nullptr;
};

Sha256::Sha256() : impl_(std::make_unique<Impl>()) {
  initGcrypt();
  gcry_md_open(&impl_->hd, GCRY_MD_SHA256, 0);
}

Sha256::~Sha256() {
  if (impl_->hd) gcry_md_close(impl_->hd);
}

void Sha256::update(const void* data, size_t size) { gcry_md_write(impl_->hd, data, size); }

std::string Sha256::digest() {
  const unsigned char* d = gcry_md_read(impl_->hd, GCRY_MD_SHA256);
  return std::string(reinterpret_cast<const char*>(d), 32);
}

std::string Sha256::hexDigest() { return hexEncode(digest()); }

std::string sha256Hex(std::string_view data) {
  Sha256 h;
  h.update(data);
  return h.hexDigest();
}

Result<std::string> ed25519PublicKey(std::string_view seed) {
  initGcrypt();
  if (seed.size() != 32) return fail("ed25519: seed must be 32 bytes");
  // RFC 8032 5.1.5: A = [s]B with s the clamped lower half of SHA-512(seed),
  // encoded as little-endian y with the sign of x in the top bit.
  unsigned char h[64];
  gcry_md_hash_buffer(GCRY_MD_SHA512, h, seed.data(), seed.size());
  h[0] &= 248;
  h[31] &= 127;
  h[31] |= 64;
  unsigned char be[32];
  for (int i = 0; i < 32; ++i) be[i] = h[31 - i];
  gcry_mpi_t scalar = nullptr;
  if (gcry_mpi_scan(&scalar, GCRYMPI_FMT_USG, be, sizeof be, nullptr)) {
    return fail("ed25519: cannot derive public key");
  }
  gcry_ctx_t ctx = nullptr;
  if (gcry_error_t err = gcry_mpi_ec_new(&ctx, nullptr, "Ed25519")) {
    gcry_mpi_release(scalar);
    return fail(gcryError("ed25519 key", err));
  }
  gcry_mpi_point_t g = gcry_mpi_ec_get_point("g", ctx, 1);
  gcry_mpi_point_t a = gcry_mpi_point_new(0);
  gcry_mpi_t x = gcry_mpi_new(0), y = gcry_mpi_new(0);
  gcry_mpi_ec_mul(a, scalar, g, ctx);
  std::string out;
  if (g && gcry_mpi_ec_get_affine(x, y, a, ctx) == 0) {
    unsigned char buf[32] = {};
    size_t n = 0;
    if (gcry_mpi_print(GCRYMPI_FMT_USG, buf, sizeof buf, &n, y) == 0 && n <= 32) {
      out.assign(32, '\0');
      for (size_t i = 0; i < n; ++i) out[i] = static_cast<char>(buf[n - 1 - i]);
      if (gcry_mpi_test_bit(x, 0)) out[31] = static_cast<char>(out[31] | 0x80);
    }
  }
  gcry_mpi_release(x);
  gcry_mpi_release(y);
  gcry_mpi_point_release(a);
  if (g) gcry_mpi_point_release(g);
  gcry_mpi_release(scalar);
  gcry_ctx_release(ctx);
  if (out.empty()) return fail("ed25519: cannot derive public key");
  return out;
}

Result<Ed25519KeyPair> ed25519Generate() {
  initGcrypt();
  Ed25519KeyPair kp;
  auto seed = randomBytes(32);
  if (!seed) return fail(seed.error());
  kp.seed = std::move(*seed);
  auto pub = ed25519PublicKey(kp.seed);
  if (!pub) return fail(pub.error());
  kp.publicKey = *pub;
  return kp;
}

Result<std::string> ed25519Sign(std::string_view seed, std::string_view message) {
  initGcrypt();
  if (seed.size() != 32) return fail("ed25519: seed must be 32 bytes");
  auto key = privateKeySexp(seed);
  if (!key) return fail(key.error());
  Sexp data, sig;
  gcry_error_t err =
      gcry_sexp_build(&data.p, nullptr, "(data (flags eddsa) (hash-algo sha512) (value %b))",
                      static_cast<int>(message.size()), message.data());
  if (err) return fail(gcryError("ed25519 sign", err));
  err = gcry_pk_sign(&sig.p, data.p, key->p);
  if (err) return fail(gcryError("ed25519 sign", err));
  std::string r = sexpBytes(sig.p, "r"), s = sexpBytes(sig.p, "s");
  // libgcrypt may drop leading zero bytes of r or s; the wire form is fixed-width.
  if (r.size() > 32 || s.size() > 32) return fail("ed25519 sign: unexpected signature size");
  return std::string(32 - r.size(), '\0') + r + std::string(32 - s.size(), '\0') + s;
}

namespace {

// libgcrypt's own check of the signature equation, for a key and signature
// of the right sizes.
bool equationHolds(const char* publicKey, std::string_view message, const char* signature) {
  Sexp key, data, sig;
  if (gcry_sexp_build(&key.p, nullptr, "(public-key (ecc (curve Ed25519) (flags eddsa) (q %b)))",
                      32, publicKey)) {
    return false;
  }
  if (gcry_sexp_build(&data.p, nullptr, "(data (flags eddsa) (hash-algo sha512) (value %b))",
                      static_cast<int>(message.size()), message.data())) {
    return false;
  }
  if (gcry_sexp_build(&sig.p, nullptr, "(sig-val (eddsa (r %b) (s %b)))", 32, signature, 32,
                      signature + 32)) {
    return false;
  }
  return gcry_pk_verify(sig.p, data.p, key.p) == 0;
}

// On its first curve operation libgcrypt fills a process-wide cache of
// field constants without a lock. Manifests from two hosts are verified at
// once, and two threads filling that cache together lose one copy of the
// constants (a leak that the sanitizer reports at exit). One verification
// under a once flag fills it first; the vector is RFC 8032's first test.
void fillCurveCaches() {
  static std::once_flag once;
  std::call_once(once, [] {
    const auto key = hexDecode("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
    const auto sig = hexDecode(
        "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e3970"
        "1cf9b46bd25bf5f0595bbe24655141438e7a100b");
    if (key && sig) (void)equationHolds(key->data(), "", sig->data());
  });
}

}  // namespace

bool ed25519Verify(std::string_view publicKey, std::string_view message,
                   std::string_view signature) {
  initGcrypt();
  fillCurveCaches();
  if (publicKey.size() != 32 || signature.size() != 64) return false;
  // libgcrypt checks the equation only. S + L satisfies it as well as S, so
  // without these tests anyone could turn a signature into another valid one.
  const auto* s = reinterpret_cast<const unsigned char*>(signature.data() + 32);
  if (!lessLittleEndian(s, kGroupOrder)) return false;
  if (!canonicalPoint(publicKey.data()) || !canonicalPoint(signature.data())) return false;
  return equationHolds(publicKey.data(), message, signature.data());
}

Result<std::string> randomBytes(size_t n) {
  std::string out(n, '\0');
  if (Error e = systemRandom(out.data(), n)) return fail(e);
  return out;
}

uint64_t randomNumber() {
  uint64_t v = 0;
  if (systemRandom(&v, sizeof v)) {
    static std::atomic<uint64_t> counter{0};
    v = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) * 31 +
        counter.fetch_add(1);
  }
  return v % 10000000000000000000ULL;
}

}  // namespace tarro
