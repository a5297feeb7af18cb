// The system's proxy settings on Windows, as far as Wine has them: WinHTTP's
// machine-wide default configuration stands in for the user's Internet
// options (automatic configuration scripts cannot be served under Wine).
#include <gtest/gtest.h>
#include <windows.h>
#include <winhttp.h>

#include "base/wide.h"
#include "platform/http.h"
#include "support/release_server.h"
#include "support/temp_dir.h"

namespace tarro {
namespace {

using test::ReleaseServer;

void setEnv(const wchar_t* name, const wchar_t* value) { SetEnvironmentVariableW(name, value); }

// Sets the system's proxy for the test and puts the earlier setting back.
class SystemProxy {
 public:
  explicit SystemProxy(const std::wstring& server) {
    saved_ok_ = WinHttpGetDefaultProxyConfiguration(&saved_);
    WINHTTP_PROXY_INFO info{WINHTTP_ACCESS_TYPE_NAMED_PROXY, const_cast<wchar_t*>(server.c_str()),
                            nullptr};
    set_ok_ = WinHttpSetDefaultProxyConfiguration(&info);
  }
  ~SystemProxy() {
    WINHTTP_PROXY_INFO none{WINHTTP_ACCESS_TYPE_NO_PROXY, nullptr, nullptr};
    WinHttpSetDefaultProxyConfiguration(saved_ok_ ? &saved_ : &none);
    if (saved_.lpszProxy) GlobalFree(saved_.lpszProxy);
    if (saved_.lpszProxyBypass) GlobalFree(saved_.lpszProxyBypass);
  }
  bool ok() const { return set_ok_; }

 private:
  WINHTTP_PROXY_INFO saved_{};
  BOOL saved_ok_ = FALSE;
  BOOL set_ok_ = FALSE;
};

TEST(HttpSystemProxy, AppliesUnlessTheEnvironmentDecidesAndNoProxyOnlyExempts) {
  test::TempDir dir;
  test::writeFile(dir.path() / "launcher" / "stable.json", "{}");
  ReleaseServer server(dir.path());
  for (const wchar_t* name :
       {L"HTTP_PROXY", L"http_proxy", L"HTTPS_PROXY", L"https_proxy", L"NO_PROXY", L"no_proxy"}) {
    setEnv(name, nullptr);
  }
  SystemProxy system(wide("127.0.0.1:" + std::to_string(server.port())));
  ASSERT_TRUE(system.ok()) << GetLastError();

  const std::string elsewhere = "http://releases.tarro-merund.invalid/launcher/stable.json";
  const std::string local = server.url("/launcher/stable.json");
  struct Case {
    const char* name;
    const wchar_t* noProxy;
    std::string url;
    bool proxied;
  };
  const Case cases[] = {
      {"system proxy", nullptr, elsewhere, true},
      {"NO_PROXY exempts its host", L"127.0.0.1", local, false},
      {"NO_PROXY leaves the system proxy for others", L"127.0.0.1", elsewhere, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setEnv(L"NO_PROXY", c.noProxy);
    auto client = newHttpClient();
    size_t seen = server.requests().size();
    auto r = client->get(Context(), c.url);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->status, 200);
    auto log = server.requests();
    ASSERT_EQ(log.size(), seen + 1);
    EXPECT_EQ(log.back().Proxied, c.proxied);
  }
  setEnv(L"NO_PROXY", nullptr);
}

}  // namespace
}  // namespace tarro
