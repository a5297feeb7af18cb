// Host failover: one file's request tried on one host after another. A host
// at fault is set aside for the rest of the run, so the next file goes to
// a host that works without paying for the failure again.
#include "update/transfer/fetcher.h"

#include <algorithm>
#include <vector>

#include "update/release/url.h"

namespace tarro {

Error Fetcher::eachHost(const std::string& ref, const HostAttempt& attempt,
                        size_t firstHost) const {
  auto relative = parseURL(ref);
  if (!relative) return relative.error();
  HostPool* const hosts = net.Hosts.get();
  const bool several = hosts && hosts->size() > 1;
  std::vector<std::string> tried;  // bases, one per host
  auto triedHost = [&](const std::string& base) {
    return std::any_of(tried.begin(), tried.end(),
                       [&](const std::string& t) { return hostKey(t) == hostKey(base); });
  };
  Error last;
  for (;;) {
    // Asked afresh each time: another thread of the same run may have set
    // a host aside meanwhile.
    std::vector<std::string> bases = hosts ? hosts->usable() : std::vector<std::string>{source.URL};
    if (hosts && bases.empty()) bases.push_back(source.URL);
    std::rotate(bases.begin(),
                bases.begin() + static_cast<std::ptrdiff_t>(firstHost % bases.size()), bases.end());
    auto next = std::find_if(bases.begin(), bases.end(),
                             [&](const std::string& b) { return !triedHost(b); });
    if (next == bases.end()) break;
    const std::string base = *next;
    auto baseURL = parseURL(base);
    if (!baseURL) return baseURL.error();
    const std::string url = resolveURL(*baseURL, *relative).text();
    Error e = atURL(attempt(url, base), url);
    if (!e || !hostFault(e) || !several) return e;
    tried.push_back(base);
    last = e;
    const bool aside = hosts->setAside(base, e);
    Error line = Error("host " + hostName(base) + (aside ? " set aside: " : " failed: ") + ref +
                       ": " + e.message())
                     .quoting(hostName(base))
                     .quoting(ref)
                     .repeating(e);
    if (const Error::Request* at = e.request()) {
      line = std::move(line).atRequest(at->host, at->path).withBytes(at->done, at->total);
    }
    logLine(line);
    if (!aside) break;
  }
  if (!last) return Error("no release host left");
  // Every host named once, the ones set aside earlier in the run included.
  std::vector<std::string> bases;
  for (const auto& failed : hosts->failures()) bases.push_back(failed.first);
  bases.insert(bases.end(), tried.begin(), tried.end());
  std::vector<std::string> named;
  std::string list;
  for (const std::string& base : bases) {
    if (std::find(named.begin(), named.end(), hostKey(base)) != named.end()) continue;
    named.push_back(hostKey(base));
    list += (list.empty() ? "" : ", ") + hostName(base);
  }
  return last.annotated(" (hosts tried: " + list + ")").quoting(list);
}

}  // namespace tarro
