#pragma once
// Where everything the updater keeps lies in the install root
// (%LOCALAPPDATA%\TarroMerund\Launcher):
//
//   state.json                    which build is active, which came before
//   versions/<identity>/          one verified build each, with its release.json
//   partial/<sha256>[.validator]  downloads under way, and finished files kept
//   chunks/<sha256>               kept chunk indexes, for the next patch
//   self/<sha256>/                a staged launcher, its release.json and handshake
//   self-failed.json              the launcher build whose swap failed
//   game-process.json             the game a launcher started
//   quarantine/<identity><time>/  builds found damaged, kept for a look
//   .install-<n>/                 the staging folder of an install under way
//   .discard/                     folders on their way out
//
// Every room that touches the root asks this one type. It lies in the
// transfer room, the lowest that reaches the root, because downloads keep
// their partial files and chunk indexes there; the rooms above use it as
// they find it. The layers above the updater keep a few files of their own
// beside these (the error log, the news cache, the language choice, the
// player's settings in settings.json, the licence notice, the test builds'
// smoke result and frame proof), each named once where it is written;
// nothing here reads them.
#include <cstdint>
#include <string>
#include <string_view>

namespace tarro {

class InstallLayout {
 public:
  InstallLayout() = default;
  explicit InstallLayout(std::string root) : root_(std::move(root)) {}

  const std::string& root() const { return root_; }

  std::string stateFile() const;
  std::string gameProcessFile() const;
  std::string selfFailedFile() const;

  std::string versions() const;
  std::string versionDir(std::string_view identity) const;
  // The signed manifest a build folder (a version or a staged launcher)
  // keeps beside its files.
  static std::string manifestIn(const std::string& buildDir);

  // One partial file per asset digest, with the validator of the host that
  // sent its bytes beside it.
  std::string partials() const;
  std::string partial(std::string_view sha256) const;
  // A partial file's validator: its path, or its name, with the suffix.
  static std::string validatorOf(const std::string& partial);

  std::string chunkIndexes() const;
  std::string chunkIndex(std::string_view sha256) const;

  // The launcher build `sha256` staged for the self-update, and the file
  // its helper says it is ready in.
  std::string selfDir(std::string_view sha256) const;
  std::string stagedLauncher(std::string_view sha256) const;
  static std::string handshakeIn(const std::string& selfDir, int64_t parentPid);

  std::string quarantine() const;
  std::string discard() const;

  // A staging folder, numbered so that installs never meet in one.
  std::string staging(uint64_t number) const;
  static bool isStaging(std::string_view name);

 private:
  std::string root_;
};

// The staged launcher's file name, as the helper finds itself.
inline constexpr const char* stagedLauncherName = "TarroMerundLauncher.exe";

}  // namespace tarro
