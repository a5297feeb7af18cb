#pragma once
// What the release-server fixture needs from the system: starting python3,
// the loopback connection whose end stops the server, and Unix paths (under
// Wine the server is a Linux process and sees Linux paths).
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tarro::test {

class ServerProcess {
 public:
  virtual ~ServerProcess() = default;  // drops the lifeline; the server exits
  // False once the server is known to have ended (it may have failed to start).
  virtual bool running() = 0;
  // Opens the connection that keeps the server alive; throws when it cannot.
  virtual void holdLifeline(int port) = 0;
};

// Starts `program` (a Unix path) with `args`; throws std::runtime_error.
std::unique_ptr<ServerProcess> startServerProcess(const std::string& program,
                                                  const std::vector<std::string>& args);

// The path as a Linux process sees it, UTF-8.
std::string unixPath(const std::filesystem::path& p);

}  // namespace tarro::test
