#include <windows.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <stdexcept>

#include "base/wide.h"
#include "support/release_server_platform.h"
#include "support/temp_dir.h"

namespace tarro::test {
namespace {

// Wine's own converters between DOS and Unix names; absent on real Windows,
// where these tests cannot start a Linux server anyway.
using ToUnix = char*(__cdecl*)(const wchar_t*);
using ToDos = wchar_t*(__cdecl*)(const char*);

template <class F>
F wineExport(const char* name) {
  return reinterpret_cast<F>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), name)));
}

std::wstring dosPath(const std::string& unix) {
  auto toDos = wineExport<ToDos>("wine_get_dos_file_name");
  if (!toDos) throw std::runtime_error("not running under Wine: cannot start the release server");
  wchar_t* dos = toDos(unix.c_str());
  if (!dos) throw std::runtime_error("no DOS name for " + unix);
  std::wstring out(dos);
  HeapFree(GetProcessHeap(), 0, dos);
  return out;
}

class WineServerProcess : public ServerProcess {
 public:
  ~WineServerProcess() override {
    // The process handle of a Unix program cannot be waited on: the closed
    // lifeline is what stops the server.
    if (lifeline_ != INVALID_SOCKET) closesocket(lifeline_);
  }

  bool running() override { return true; }

  void holdLifeline(int port) override {
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) throw std::runtime_error("WSAStartup failed");
    lifeline_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<u_short>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (lifeline_ == INVALID_SOCKET ||
        connect(lifeline_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      throw std::runtime_error("release server lifeline: connect failed");
    }
    const char request[] = "GET /_control/lifeline HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    if (send(lifeline_, request, sizeof request - 1, 0) != sizeof request - 1) {
      throw std::runtime_error("release server lifeline: send failed");
    }
    char buffer[256];
    if (recv(lifeline_, buffer, sizeof buffer, 0) <= 0) {
      throw std::runtime_error("release server lifeline: no answer");
    }
  }

 private:
  SOCKET lifeline_ = INVALID_SOCKET;
};

}  // namespace

// Wine runs a Linux executable named by CreateProcess natively; standard
// handles do not reach it, hence the port file and the lifeline socket.
std::unique_ptr<ServerProcess> startServerProcess(const std::string& program,
                                                  const std::vector<std::string>& args) {
  std::wstring exe = dosPath(program);
  std::wstring command = L"\"" + exe + L"\"";
  for (const auto& a : args) command += L" \"" + *wide(a) + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                      &pi)) {
    throw std::runtime_error("cannot start " + program + ": error " +
                             std::to_string(GetLastError()));
  }
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return std::make_unique<WineServerProcess>();
}

std::string unixPath(const std::filesystem::path& p) {
  auto toUnix = wineExport<ToUnix>("wine_get_unix_file_name");
  if (!toUnix) throw std::runtime_error("not running under Wine: no Unix paths");
  char* unix = toUnix(std::filesystem::absolute(p).c_str());
  if (!unix) throw std::runtime_error("no Unix name for " + u8string(p));
  std::string out(unix);
  HeapFree(GetProcessHeap(), 0, unix);
  return out;
}

}  // namespace tarro::test
