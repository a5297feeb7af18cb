// Adds a root certificate to the Root store of this Windows installation
// (under Wine: of the prefix, never the host's), or removes every root whose
// subject contains a name, so a root made for one test run is trusted only
// while that run needs it.
//   trust_root_win add <PEM file>
//   trust_root_win remove <subject name>
#include <windows.h>
//
#include <wincrypt.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace {

HCERTSTORE openRoot() {
  // The machine's Root store: adding to the user's one asks the user first on Windows.
  return CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
}

int add(const wchar_t* file) {
  std::ifstream in(file, std::ios::binary);
  std::string pem((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  DWORD size = 0;
  if (pem.empty() || !CryptStringToBinaryA(pem.c_str(), 0, CRYPT_STRING_BASE64HEADER, nullptr,
                                           &size, nullptr, nullptr)) {
    std::fprintf(stderr, "trust_root: not a PEM certificate\n");
    return 1;
  }
  std::string der(size, '\0');
  CryptStringToBinaryA(pem.c_str(), 0, CRYPT_STRING_BASE64HEADER,
                       reinterpret_cast<BYTE*>(der.data()), &size, nullptr, nullptr);
  HCERTSTORE store = openRoot();
  if (!store) {
    std::fprintf(stderr, "trust_root: cannot open the Root store (%lu)\n", GetLastError());
    return 1;
  }
  BOOL ok = CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING,
                                             reinterpret_cast<const BYTE*>(der.data()), size,
                                             CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
  if (!ok) std::fprintf(stderr, "trust_root: cannot add the certificate (%lu)\n", GetLastError());
  CertCloseStore(store, 0);
  return ok ? 0 : 1;
}

int remove(const wchar_t* name) {
  HCERTSTORE store = openRoot();
  if (!store) return 1;
  int removed = 0;
  while (PCCERT_CONTEXT cert = CertFindCertificateInStore(store, X509_ASN_ENCODING, 0,
                                                          CERT_FIND_SUBJECT_STR_W, name, nullptr)) {
    // Deleting frees the context, and the search starts over.
    if (!CertDeleteCertificateFromStore(cert)) break;
    ++removed;
  }
  CertCloseStore(store, 0);
  std::printf("removed %d\n", removed);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::wstring verb = argc == 3 ? argv[1] : L"";
  if (verb == L"add") return add(argv[2]);
  if (verb == L"remove") return remove(argv[2]);
  std::fprintf(stderr, "usage: trust_root_win add <PEM file> | remove <subject name>\n");
  return 2;
}
