#pragma once
// The hosts a release's files come from during one update run. A host is
// never trusted, only used: every byte it sends is still proven against the
// signed manifest's digests. What a host earns is its place in the order: one
// that fails is set aside for the rest of the run, one whose manifest lagged
// behind another's is tried after the rest.
//
// A host is a server: its scheme, its name in lower case and its port. The
// bases (URLs the files' addresses resolve against) name folders on hosts,
// and one host may hold several of them (the manifest's folder and a file
// host's). A host at fault for one file is at fault for all of them: it is
// set aside with every base it holds.
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "base/error.h"

namespace tarro {

class HostPool {
 public:
  // A new run: these bases, in this order, all usable again.
  void reset(std::vector<std::string> bases);
  // Bases not yet known join at the end (a release's own file hosts).
  void add(const std::vector<std::string>& bases);
  // The base's host is tried after every host that is not lagging too.
  void demote(const std::string& base);
  // The base itself is no place to fetch from (its manifest is missing
  // there); the other bases of its host stay.
  void drop(const std::string& base);
  // Sets the base's host aside for the rest of the run, unless it is the
  // last one usable: that one stays, so that the run's last word is always
  // a host's own answer. False when the host stays.
  bool setAside(const std::string& base, const Error& why);
  // One base for each host to try, in order: the first base of that host
  // that is still a place to fetch from.
  std::vector<std::string> usable() const;
  // Every host the run knows, set aside or not.
  size_t size() const;
  // A base of each host that was set aside, in order, with what it did.
  std::vector<std::pair<std::string, Error>> failures() const;

 private:
  std::vector<std::string> hostsLocked() const;
  bool asideLocked(const std::string& host) const;

  mutable std::mutex mutex_;
  std::vector<std::string> order_;  // bases
  std::vector<std::string> dropped_;
  std::vector<std::string> lagging_;                  // hosts
  std::vector<std::pair<std::string, Error>> aside_;  // a base of the host, why
};

// What makes two bases one host: "scheme://name:port", the name in lower
// case and the port written out ("https://CDN.example.com/a/" and
// "https://cdn.example.com:443/b/" are one host). Empty for a base that
// does not parse.
std::string hostKey(const std::string& base);

// A base URL as a host's name in a message: scheme, host and port, never
// anything else the address carries.
std::string hostName(const std::string& base);

// Whether a failure is the host's (it could not be reached, broke off, did
// not have the file, sent bytes that are not the file's), so that another
// host may do better: the mark that the code which judged the connection or
// the answer set. A full disk, a cancelled run, a deadline or a setting of
// this computer is nobody's host's doing.
bool hostFault(const Error& e);

}  // namespace tarro
