// The smallest WinHTTP client that fetches one HTTPS URL through a named
// proxy with Basic credentials, one way of offering them per run, printing
// what each step returned. It tells a fault of WinHTTP (or Wine's version of
// it) apart from a fault in the launcher's own call sequence.
//   winhttp_proxy_probe_win <challenge|preset|options|header> <host:port of proxy> <user>
//   <password> <url>
// challenge: credentials set only after the proxy's 407 (the usual sequence)
// preset:    WinHttpSetCredentials for the proxy before the first send
// options:   WINHTTP_OPTION_PROXY_USERNAME / _PASSWORD before the first send
// header:    a Proxy-Authorization request header written by hand
// Exit status 0 when the final answer is 200.
#include <windows.h>
//
#include <wincrypt.h>
#include <winhttp.h>

#include <cstdio>
#include <string>

namespace {

int statusOf(HINTERNET request) {
  DWORD code = 0;
  DWORD size = sizeof code;
  WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                      WINHTTP_HEADER_NAME_BY_INDEX, &code, &size, WINHTTP_NO_HEADER_INDEX);
  return static_cast<int>(code);
}

// ASCII credentials only: enough for a probe.
std::wstring base64(const std::wstring& text) {
  std::string bytes(text.begin(), text.end());
  DWORD size = 0;
  CryptBinaryToStringW(reinterpret_cast<const BYTE*>(bytes.data()),
                       static_cast<DWORD>(bytes.size()), CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF,
                       nullptr, &size);
  std::wstring out(size, L'\0');
  CryptBinaryToStringW(reinterpret_cast<const BYTE*>(bytes.data()),
                       static_cast<DWORD>(bytes.size()), CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF,
                       out.data(), &size);
  out.resize(size);
  return out;
}

bool step(const char* what, BOOL ok) {
  std::printf("%s: %s", what, ok ? "ok" : "failed");
  if (!ok) std::printf(" (error %lu)", GetLastError());
  std::printf("\n");
  return ok;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 6) {
    std::fprintf(stderr,
                 "usage: winhttp_proxy_probe_win <challenge|preset|options|header> <proxy> <user> "
                 "<password> <url>\n");
    return 2;
  }
  std::wstring mode = argv[1], proxy = argv[2], user = argv[3], password = argv[4], url = argv[5];
  HINTERNET session = WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NAMED_PROXY, proxy.c_str(),
                                  WINHTTP_NO_PROXY_BYPASS, 0);
  if (!step("WinHttpOpen", session != nullptr)) return 1;
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwHostNameLength = parts.dwUrlPathLength = static_cast<DWORD>(-1);
  if (!step("WinHttpCrackUrl", WinHttpCrackUrl(url.c_str(), 0, 0, &parts))) return 1;
  std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
  HINTERNET connect = WinHttpConnect(session, host.c_str(), parts.nPort, 0);
  if (!step("WinHttpConnect", connect != nullptr)) return 1;
  HINTERNET request = WinHttpOpenRequest(connect, L"GET", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                         WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE);
  if (!step("WinHttpOpenRequest", request != nullptr)) return 1;
  if (mode == L"preset") {
    step("WinHttpSetCredentials(proxy, Basic) before sending",
         WinHttpSetCredentials(request, WINHTTP_AUTH_TARGET_PROXY, WINHTTP_AUTH_SCHEME_BASIC,
                               user.c_str(), password.c_str(), nullptr));
  } else if (mode == L"header") {
    // Basic credentials written by hand: where does WinHTTP send them?
    std::wstring line = L"Proxy-Authorization: Basic " + base64(user + L":" + password);
    step("WinHttpAddRequestHeaders(Proxy-Authorization)",
         WinHttpAddRequestHeaders(request, line.c_str(), static_cast<DWORD>(-1),
                                  WINHTTP_ADDREQ_FLAG_ADD));
  } else if (mode == L"options") {
    step("WINHTTP_OPTION_PROXY_USERNAME",
         WinHttpSetOption(request, WINHTTP_OPTION_PROXY_USERNAME, user.data(),
                          static_cast<DWORD>(user.size())));
    step("WINHTTP_OPTION_PROXY_PASSWORD",
         WinHttpSetOption(request, WINHTTP_OPTION_PROXY_PASSWORD, password.data(),
                          static_cast<DWORD>(password.size())));
  }
  int status = 0;
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (!step("WinHttpSendRequest", WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                                                       WINHTTP_NO_REQUEST_DATA, 0, 0, 0)) ||
        !step("WinHttpReceiveResponse", WinHttpReceiveResponse(request, nullptr))) {
      break;
    }
    status = statusOf(request);
    std::printf("status %d\n", status);
    if (status != 407 || mode != L"challenge") break;
    DWORD supported = 0, first = 0, target = 0;
    step("WinHttpQueryAuthSchemes", WinHttpQueryAuthSchemes(request, &supported, &first, &target));
    std::printf("schemes 0x%lx target 0x%lx\n", supported, target);
    step("WinHttpSetCredentials(proxy, Basic) after 407",
         WinHttpSetCredentials(request, WINHTTP_AUTH_TARGET_PROXY, WINHTTP_AUTH_SCHEME_BASIC,
                               user.c_str(), password.c_str(), nullptr));
  }
  WinHttpCloseHandle(request);
  WinHttpCloseHandle(connect);
  WinHttpCloseHandle(session);
  return status == 200 ? 0 : 1;
}
