#pragma once
// The hosts a release's files come from during one update run. A host is
// never trusted, only used: every byte it sends is still proven against the
// signed manifest's digests. What a host earns is its place in the order: one
// that fails is set aside for the rest of the run, one whose manifest lagged
// behind another's is tried after the rest.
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
  // Tried after every host that is not lagging too.
  void demote(const std::string& base);
  // Sets the host aside for the rest of the run, unless it is the last one
  // usable: that one stays, so that the run's last word is always a host's
  // own answer. False when the host stays.
  bool setAside(const std::string& base, const Error& why);
  // The hosts to try, in order.
  std::vector<std::string> usable() const;
  // Every host the run knows, set aside or not.
  size_t size() const;
  // Each host that was set aside, in order, with what it did.
  std::vector<std::pair<std::string, Error>> failures() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> order_;
  std::vector<std::string> lagging_;
  std::vector<std::pair<std::string, Error>> aside_;
};

// A base URL as a host's name in a message: scheme, host and port, never
// anything else the address carries.
std::string hostName(const std::string& base);

// Whether a failure is the host's (it could not be reached, broke off, did
// not have the file, sent bytes that are not the file's), so that another
// host may do better; a full disk, a cancelled run or a deadline is nobody's
// host's doing.
bool hostFault(const Error& e);

}  // namespace tarro
