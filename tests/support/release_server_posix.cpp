/*
 * Starts the server with posix_spawnp and ties its life to a loopback socket. While the fixture
 * waits for the port, running() polls the child; holdLifeline() then sends one request and keeps
 * the socket open. The destructor closes that socket, gives the child time to leave and kills it
 * if it stays.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "support/release_server_platform.h"
#include "support/temp_dir.h"

extern char** environ;

namespace tarro::test {
namespace {

class PosixServerProcess : public ServerProcess {
 public:
  explicit PosixServerProcess(pid_t pid) : pid_(pid) {}

  ~PosixServerProcess() override {
    if (lifeline_ >= 0) close(lifeline_);
    if (pid_ <= 0) return;
    // Without a lifeline (start-up failed) nothing else stops it.
    if (lifeline_ < 0) kill(pid_, SIGTERM);
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // waitpid returns 0 only while the child still runs; its pid or an error ends the loop. After
    // five seconds SIGKILL is sent, and the blocking waitpid reaps the child so that no zombie is
    // left.
    while (waitpid(pid_, nullptr, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > limit) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  bool running() override {
    // This call reaps a child that has ended, after which the system may reuse its pid. Zeroing
    // pid_ keeps the destructor from signalling or awaiting a stranger.
    if (pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == pid_) pid_ = 0;
    return pid_ > 0;
  }

  void holdLifeline(int port) override {
    // Close-on-exec keeps the socket out of programs the tests start later; an inherited copy
    // would hold the connection open after this one is closed.
    lifeline_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (lifeline_ < 0 || connect(lifeline_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      throw std::runtime_error(std::string("release server lifeline: ") + std::strerror(errno));
    }
    const char request[] = "GET /_control/lifeline HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    // The length leaves out the literal's terminating null. MSG_NOSIGNAL turns a closed peer into
    // an error return instead of a SIGPIPE that would end the test program.
    if (send(lifeline_, request, sizeof request - 1, MSG_NOSIGNAL) != sizeof request - 1) {
      throw std::runtime_error("release server lifeline: send failed");
    }
    // The answer proves the server holds the connection.
    char buffer[256];
    if (recv(lifeline_, buffer, sizeof buffer, 0) <= 0) {
      throw std::runtime_error("release server lifeline: no answer");
    }
  }

 private:
  pid_t pid_;
  int lifeline_ = -1;
};

}  // namespace

std::unique_ptr<ServerProcess> startServerProcess(const std::string& program,
                                                  const std::vector<std::string>& args) {
  std::vector<std::string> all = {program};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers lead into the strings of `all`, so it must not change from here until the spawn.
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Input and output go to /dev/null, but descriptor 2 is inherited, so the server's error text
  // still reaches the test's own stderr.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The spawn call returns its error number, so rc is used here and not errno.
  if (rc != 0) throw std::runtime_error("cannot start " + program + ": " + std::strerror(rc));
  return std::make_unique<PosixServerProcess>(pid);
}

std::string unixPath(const std::filesystem::path& p) {
  return u8string(std::filesystem::absolute(p));
}

}  // namespace tarro::test
