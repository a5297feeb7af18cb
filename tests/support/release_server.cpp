/*
 * Runs the release server script as a child process and steers it through files in a private
 * control folder. The constructor writes the first script, starts the process, polls for the port
 * file and then opens the lifeline connection. Setters change the fixture's copy of the settings
 * and rewrite the whole script, while requests() and sent() parse the logs found in the same
 * folder. The folder must outlive the process, so teardown ends the process first.
 */
#include "support/release_server.h"

#include <chrono>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "support/release_server_platform.h"
#include "support/temp_dir.h"

namespace tarro::test {
namespace {

// The JSON form of script.json. writeScript fills it by position, so the member order matters:
// swapping the two strings would still compile.
struct Script {
  std::string Root;
  std::map<std::string, ServerRule> Rules;
  std::string ProxyAuth;

  template <class V>
  void fields(V& v) {
    v("root", Root, json::omitEmpty);
    v("rules", Rules, json::omitEmpty);
    v("proxyAuth", ProxyAuth, json::omitEmpty);
  }
};

// A variable that is set but empty counts as unset.
std::string envOr(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v && *v ? v : fallback;
}

// The control folder's name stays ASCII: its path travels on a command line
// from a Windows process to a Linux one.
std::filesystem::path newControlFolder() {
  std::random_device rd;
  auto p = std::filesystem::temp_directory_path() /
           ("tm-release-server-" + std::to_string(rd()) + std::to_string(rd()));
  std::filesystem::create_directories(p);
  return p;
}

}  // namespace

ReleaseServer::ReleaseServer(const std::filesystem::path& root) : ReleaseServer(root, Options{}) {}

ReleaseServer::ReleaseServer(const std::filesystem::path& root, Options options)
    : tls_(options.tls) {
  control_ = newControlFolder();
  // An empty root stays an empty string instead of being turned into a path, and omitEmpty then
  // leaves it out of the script.
  if (!root.empty()) root_ = unixPath(root);
  // Written before the process starts, so the script is there for the very first request.
  writeScript();

  std::string script = envOr("TM_TEST_SOURCE_DIR", "tests") + "/support/release_server.py";
  std::vector<std::string> args = {script, "--control", unixPath(control_)};
  if (tls_) args.push_back("--tls");
  if (options.port != 0) {
    args.push_back("--port");
    args.push_back(std::to_string(options.port));
  }
  try {
    process_ = startServerProcess(envOr("TM_TEST_PYTHON", "/usr/bin/python3"), args);
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The port file is the sign that the server is up. Under Wine running() returns true at all
    // times, so there only the 60 second limit ends a wait for a server that failed.
    while (port_ == 0) {
      std::error_code ec;
      if (std::filesystem::exists(control_ / "port", ec)) {
        port_ = std::atoi(readFile(control_ / "port").c_str());
        // Read as soon as the port file exists, so tls-port must be in place before it; readFile
        // throws when it is missing.
        if (tls_) tlsPort_ = std::atoi(readFile(control_ / "tls-port").c_str());
        break;
      }
      if (!process_->running()) throw std::runtime_error("release server exited at start");
      if (std::chrono::steady_clock::now() > limit) {
        throw std::runtime_error("release server did not start");
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The lifeline goes to the plain HTTP port even when url() names the TLS one.
    process_->holdLifeline(port_);
  } catch (...) {
    // The destructor does not run when a constructor throws, so the same cleanup is done here, in
    // the same order.
    process_.reset();
    std::error_code ec;
    std::filesystem::remove_all(control_, ec);
    throw;
  }
}

ReleaseServer::~ReleaseServer() {
  process_.reset();
  // The error code keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(control_, ec);
}

std::string ReleaseServer::url(const std::string& path) const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port()) + path;
}

void ReleaseServer::setRoot(const std::filesystem::path& root) {
  root_ = unixPath(root);
  writeScript();
}

void ReleaseServer::rule(const std::string& path, const ServerRule& rule) {
  // Replaces any earlier rule for the path as a whole; fields of the two are not merged.
  rules_[path] = rule;
  writeScript();
}

void ReleaseServer::requireProxyAuth(const std::string& credentials) {
  proxyAuth_ = credentials;
  writeScript();
}

void ReleaseServer::clearRules() {
  rules_.clear();
  writeScript();
}

// The server re-reads the script on every request; a rename makes each
// version appear whole.
void ReleaseServer::writeScript() {
  Script s{root_, rules_, proxyAuth_};
  writeFile(control_ / "script.tmp", json::encodeCompact(s));
  std::filesystem::rename(control_ / "script.tmp", control_ / "script.json");
}

namespace {

// The records of a log the server appends one JSON line at a time to, as
// far as its lines are whole.
template <class T>
std::vector<T> readLog(const std::filesystem::path& file) {
  std::vector<T> out;
  std::error_code ec;
  // No log file yet means no records, not an error.
  if (!std::filesystem::exists(file, ec)) return out;
  std::string log = readFile(file);
  // For a log of "AB\nCD\nE", start goes 0, 3, 6: AB and CD are decoded, and E is left for a later
  // call, which reads the file from the beginning again.
  size_t start = 0;
  while (start < log.size()) {
    size_t end = log.find('\n', start);
    if (end == std::string::npos) break;  // a line still being written
    auto entry = json::decode<T>(std::string_view(log).substr(start, end - start));
    if (!entry) throw std::runtime_error("bad server log line: " + entry.error().message());
    out.push_back(std::move(*entry));
    start = end + 1;
  }
  return out;
}

}  // namespace

std::vector<LoggedRequest> ReleaseServer::requests(const std::string& path) const {
  std::vector<LoggedRequest> all = readLog<LoggedRequest>(control_ / "requests.log");
  if (path.empty()) return all;
  std::vector<LoggedRequest> out;
  for (LoggedRequest& r : all) {
    // Compares with the path part, not the full target, and must match exactly. Moving is fine
    // because the full list is local and dropped afterwards.
    if (r.Path == path) out.push_back(std::move(r));
  }
  return out;
}

std::vector<SentPiece> ReleaseServer::sent() const {
  return readLog<SentPiece>(control_ / "sent.log");
}

}  // namespace tarro::test
