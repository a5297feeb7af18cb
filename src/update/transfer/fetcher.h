#pragma once
// Reaching a release's files: the HTTP client and the hosts of the run, and
// the failover that tries one host after another for a file. Every request
// for a file, an index or a chunk goes through eachHost, which decides on a
// failure by its host mark (hostFault), never by its text.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "base/error.h"
#include "platform/http.h"
#include "update/release/release.h"
#include "update/transfer/hosts.h"
#include "update/transfer/pacer.h"

namespace tarro {

// Where problems worth a line in the error log go when they do not stop
// the run (a host set aside, a patch that falls back to the whole file).
using LogFunc = std::function<void(const Error&)>;

// The HTTP client and the hosts of the run under way.
struct Network {
  std::shared_ptr<HttpClient> Client;
  // Without a pool the files come from beside the manifest alone.
  std::shared_ptr<HostPool> Hosts;
  // The download limit every body read through Client keeps; none when the
  // client is not paced.
  std::shared_ptr<RatePacer> Pacer;
};

// What every request for a release's files is made with: the source that
// resolves and vets the file's URL, the network, and the log that hears of
// a host set aside. It refers to the Updater's parts and owns nothing, so
// it is made for one operation and lives no longer than they do.
struct Fetcher {
  const ReleaseSource& source;
  const Network& net;
  const LogFunc& log;

  HttpClient& client() const { return *net.Client; }
  void logLine(const Error& e) const {
    if (log) log(e);
  }
  // The hosts usable now; 1 without a pool.
  size_t usableHosts() const { return net.Hosts ? net.Hosts->usable().size() : 1; }

  // The release's own file hosts join the run's hosts, after the manifest's.
  void useHostsOf(const Release& release) const {
    if (net.Hosts) net.Hosts->add(source.fileBases(release));
  }

  // Runs `attempt` with the URL of `ref` (a file's URL as the manifest
  // names it) on one host after another, in the pool's order, until one
  // attempt ends without an error or with an error that is not the host's.
  // A host that fails is set aside for the rest of the run and named in the
  // log. When every host has failed, the last host's error is returned,
  // naming the hosts tried when there was more than one. `firstHost` starts
  // at that place of the usable hosts (wrapping round), so that requests
  // made side by side spread over the hosts.
  using HostAttempt = std::function<Error(const std::string& url, const std::string& base)>;
  Error eachHost(const std::string& ref, const HostAttempt& attempt, size_t firstHost = 0) const;
};

}  // namespace tarro
