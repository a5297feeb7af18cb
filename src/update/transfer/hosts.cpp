/*
 * Keeps the ordered base URLs of a run and works out which host is tried next. Bases are stored as
 * given, while lagging and set-aside state is judged by hostKey, so it covers a host with all its
 * bases. usable() filters and sorts the list afresh on each call, so a setAside() shows in the
 * next one. One mutex guards the four lists, and the Locked helpers expect the caller to hold it.
 */
#include "update/transfer/hosts.h"

#include <algorithm>

#include "base/text.h"
#include "update/release/url.h"

namespace tarro {

namespace {

bool contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

}  // namespace

void HostPool::reset(std::vector<std::string> bases) {
  std::lock_guard lock(mutex_);
  order_.clear();
  dropped_.clear();
  lagging_.clear();
  aside_.clear();
  for (std::string& base : bases) {
    if (!contains(order_, base)) order_.push_back(std::move(base));
  }
}

void HostPool::add(const std::vector<std::string>& bases) {
  std::lock_guard lock(mutex_);
  for (const std::string& base : bases) {
    if (!contains(order_, base)) order_.push_back(base);
  }
}

void HostPool::demote(const std::string& base) {
  std::lock_guard lock(mutex_);
  const std::string host = hostKey(base);
  if (!contains(lagging_, host)) lagging_.push_back(host);
}

void HostPool::drop(const std::string& base) {
  std::lock_guard lock(mutex_);
  if (!contains(dropped_, base)) dropped_.push_back(base);
}

bool HostPool::asideLocked(const std::string& host) const {
  return std::any_of(aside_.begin(), aside_.end(),
                     [&](const auto& a) { return hostKey(a.first) == host; });
}

std::vector<std::string> HostPool::hostsLocked() const {
  std::vector<std::string> hosts;
  for (const std::string& base : order_) {
    const std::string host = hostKey(base);
    if (!contains(hosts, host)) hosts.push_back(host);
  }
  return hosts;
}

bool HostPool::setAside(const std::string& base, const Error& why) {
  std::lock_guard lock(mutex_);
  const std::string host = hostKey(base);
  if (asideLocked(host)) return true;
  const std::vector<std::string> hosts = hostsLocked();
  const auto left = std::count_if(hosts.begin(), hosts.end(), [&](const std::string& h) {
    return h != host && !asideLocked(h);
  });
  // With hosts A and B and B already aside, setting A aside would leave none, so A stays in use
  // and the caller gets false.
  if (left == 0) return false;
  aside_.emplace_back(base, why);
  return true;
}

std::vector<std::string> HostPool::usable() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> seen, first, last;
  for (const std::string& base : order_) {
    const std::string host = hostKey(base);
    // A dropped base is skipped before its host counts as seen, so a later base of the same host
    // can still take the place.
    if (contains(dropped_, base) || contains(seen, host) || asideLocked(host)) continue;
    seen.push_back(host);
    (contains(lagging_, host) ? last : first).push_back(base);
  }
  // For a, b, c with a lagging this gives b, c, a.
  first.insert(first.end(), last.begin(), last.end());
  return first;
}

size_t HostPool::size() const {
  std::lock_guard lock(mutex_);
  return hostsLocked().size();
}

std::vector<std::pair<std::string, Error>> HostPool::failures() const {
  std::lock_guard lock(mutex_);
  return aside_;
}

std::string hostKey(const std::string& base) {
  auto url = parseURL(base);
  if (!url || !url->hasAuthority) return "";
  std::string port = url->port;
  // Other schemes leave the port empty; the erase below then removes nothing, as size() - 1 wraps
  // round to npos.
  if (port.empty()) port = url->scheme == "https" ? "443" : url->scheme == "http" ? "80" : "";
  // "0443" is port 443 too.
  port.erase(0, std::min(port.find_first_not_of('0'), port.size() - 1));
  return url->scheme + "://" + asciiLower(url->host) + ":" + port;
}

std::string hostName(const std::string& base) {
  auto url = parseURL(base);
  if (!url) return "?";
  // The brackets keep the address apart from the port: "::1" with port 8080 reads "[::1]:8080".
  const bool literal = url->host.find(':') != std::string::npos;  // IPv6
  std::string name = url->scheme + "://" + (literal ? "[" + url->host + "]" : url->host);
  if (!url->port.empty()) name += ":" + url->port;
  return name;
}

bool hostFault(const Error& e) {
  // Tested before the mark, so a cancelled or timed-out run blames no host even if the error
  // carries one.
  if (e.is(ErrorKind::canceled) || e.is(ErrorKind::deadline)) return false;
  return e.isByHost();
}

}  // namespace tarro
