/*
 * Keeps one ordered list of base URLs and two side lists that refer to its entries by exact text:
 * those to try late and those not to try. The order to try is worked out afresh by usable() on
 * each call, so marking a base never reshuffles the main list. One mutex guards all three lists.
 * The two free functions hold no state: one shortens a base for messages, the other decides which
 * errors count against a host.
 */
#include "update/transfer/hosts.h"

#include <algorithm>
#include <array>
#include <string_view>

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
  if (!contains(lagging_, base)) lagging_.push_back(base);
}

bool HostPool::setAside(const std::string& base, const Error& why) {
  std::lock_guard lock(mutex_);
  auto isAside = [&](const std::string& b) {
    return std::any_of(aside_.begin(), aside_.end(), [&](const auto& a) { return a.first == b; });
  };
  // A second failure of the same base changes nothing: the first error stays the one failures()
  // reports.
  if (isAside(base)) return true;
  // The base itself is left out of the count. With A and B known and A already aside, setting B
  // aside counts 0, so B stays usable.
  const auto left = std::count_if(order_.begin(), order_.end(),
                                  [&](const std::string& b) { return b != base && !isAside(b); });
  if (left == 0) return false;
  aside_.emplace_back(base, why);
  return true;
}

std::vector<std::string> HostPool::usable() const {
  std::lock_guard lock(mutex_);
  // Both groups keep their order from order_: A, B, C with A lagging gives B, C, A.
  std::vector<std::string> first, last;
  for (const std::string& base : order_) {
    if (std::any_of(aside_.begin(), aside_.end(), [&](const auto& a) { return a.first == base; })) {
      continue;
    }
    (contains(lagging_, base) ? last : first).push_back(base);
  }
  first.insert(first.end(), last.begin(), last.end());
  return first;
}

size_t HostPool::size() const {
  std::lock_guard lock(mutex_);
  return order_.size();
}

std::vector<std::pair<std::string, Error>> HostPool::failures() const {
  std::lock_guard lock(mutex_);
  return aside_;
}

std::string hostName(const std::string& base) {
  auto url = parseURL(base);
  if (!url) return "?";
  // Without brackets, the address's own colons would run into the one before the port.
  const bool literal = url->host.find(':') != std::string::npos;  // IPv6
  std::string name = url->scheme + "://" + (literal ? "[" + url->host + "]" : url->host);
  if (!url->port.empty()) name += ":" + url->port;
  return name;
}

bool hostFault(const Error& e) {
  if (e.is(ErrorKind::canceled) || e.is(ErrorKind::deadline)) return false;
  if (e.is(ErrorKind::net) || e.is(ErrorKind::eof)) return true;
  // Must come after the kind checks, so a network error that carries a system code still counts
  // against the host.
  if (e.systemCode() != 0) return false;
  // What only a host's answer produces: a status or length other than the
  // file's, bytes that are not the file's, an index or chunk that does not
  // check.
  static constexpr std::array<std::string_view, 8> answers{
      "download response mismatch",    "oversized download", "download checksum mismatch",
      "patch response mismatch",       "damaged chunk",      "chunk index response mismatch",
      "chunk index checksum mismatch", "invalid chunk index"};
  // The whole message is compared, so rewording one where it is raised, or adding a prefix, ends
  // the match.
  return std::find(answers.begin(), answers.end(), e.message()) != answers.end();
}

}  // namespace tarro
