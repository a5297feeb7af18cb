#pragma once
// Values fixed when the executable is built (CMake cache variables). Code
// takes them as a value so tests can build with their own.
#include <string>
#include <string_view>
#include <vector>

namespace tarro {

struct BuildChannel {
  std::string name;
  std::string url;
};

struct BuildSettings {
  std::string releaseURL;
  std::string trustKeyHex;
  std::string launcherVersion;
  std::string allowInsecureHTTP;
  // The pages the screen's links open: the game's web site (its host name is
  // the footer link's text) and its two store pages.
  std::string webURL;
  std::string appStoreURL;
  std::string googlePlayURL;
  // Further copies of the signed manifest on other hosts, tried beside
  // releaseURL: a host that is down or behind costs a check nothing.
  std::vector<std::string> moreReleaseURLs;

  // The channel this build is made for ("" is "stable"), and the other
  // channels a player may choose instead, each with its manifest URL.
  std::string channel;
  std::vector<BuildChannel> otherChannels;

  bool insecureAllowed() const { return allowInsecureHTTP == "true"; }
  std::string ownChannel() const { return channel.empty() ? "stable" : channel; }
  // The other channel of that name, null for the build's own or one it does not name.
  const BuildChannel* otherChannel(std::string_view name) const {
    if (name.empty() || name == ownChannel()) return nullptr;
    for (const BuildChannel& c : otherChannels) {
      if (c.name == name) return &c;
    }
    return nullptr;
  }
  // The channel a player's switch moves to from `name`: the build's own
  // first, then the others in their order, and round again.
  std::string channelAfter(std::string_view name) const {
    if (const BuildChannel* c = otherChannel(name)) {
      const size_t next = static_cast<size_t>(c - otherChannels.data()) + 1;
      return next < otherChannels.size() ? otherChannels[next].name : ownChannel();
    }
    return otherChannels.empty() ? ownChannel() : otherChannels.front().name;
  }
  // Whether the build knows the channel: its own or one of the others.
  bool knowsChannel(std::string_view name) const {
    return name == ownChannel() || otherChannel(name) != nullptr;
  }
};

// The settings this executable was built with (one generated file per executable).
BuildSettings buildSettings();

}  // namespace tarro
