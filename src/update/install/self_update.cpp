// The launcher's side of a self-update (decision, staging, hand-off) and the
// helper's side (checks, handshake, swap, recovery).
#include "update/install/self_update.h"

#include <map>
#include <thread>

#include "base/text.h"
#include "base/unicode_case.h"
#include "platform/executable.h"
#include "platform/file_replace.h"
#include "platform/fs.h"
#include "platform/full_path.h"
#include "platform/process.h"
#include "update/install/patch.h"
#include "update/install/store.h"
#include "update/transfer/copy_verified.h"

namespace tarro {

namespace {

constexpr auto handshakePoll = std::chrono::milliseconds(25);

// A reader can see the handshake while the helper's rename still holds it
// open, and Windows lets nobody delete the file until then; a deletion that
// fails on a file still there is tried again for a moment.
void removeHandshake(const std::string& path) {
  for (int attempt = 0; attempt < 40; ++attempt) {
    if (!removeFile(path)) return;
    auto there = lookupPath(path);
    if (!there || there->kind == FileKind::none) return;
    std::this_thread::sleep_for(handshakePoll);
  }
}

}  // namespace

namespace detail {

bool handshakeArrived(const std::string& path, int64_t parentPid) {
  auto bytes = readFile(path);
  if (!bytes) return false;
  std::map<std::string, int64_t> members;
  if (json::decodeInto(*bytes, members)) return false;
  auto parent = members.find("parent");
  return parent != members.end() && parent->second == parentPid;
}

}  // namespace detail

namespace {

std::string extensionOf(std::string_view name) {
  size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? "" : std::string(name.substr(dot));
}

// No share or device path, and a name ending in ".exe" (any letter case)
// that would pass as a release path element.
bool validLauncherTarget(const std::string& absoluteTarget) {
  if (absoluteTarget.starts_with("\\\\")) return false;
  size_t separator = absoluteTarget.find_last_of("\\/");
  std::string_view name =
      std::string_view(absoluteTarget).substr(separator == std::string::npos ? 0 : separator + 1);
  if (!equalsASCIIIgnoringCase(extensionOf(name), ".exe")) return false;
  return safePath(name);
}

Error startLauncher(const std::string& path) {
  ProcessOptions options;
  options.program = path;
  options.workingDirectory = parentPath(path);
  auto launcher = Process::start(options);
  if (!launcher) return launcher.error();
  launcher->detach();
  return Error();
}

// Keeps a copy of the launcher at `target` as `previous`, leaving the target
// itself where it is.
Error keepPrevious(const std::string& target, const std::string& previous) {
  auto info = lookupPath(target);
  if (!info) return info.error();
  auto digest = hashFile(target);
  if (!digest) return digest.error();
  Asset old;
  old.Size = info->size;
  old.SHA256 = *digest;
  Error copied = copyVerified(target, previous, old);
  if (!copied) copied = markExecutable(previous);
  return copied;
}

// The swap, once the old launcher has exited. The target is only ever
// replaced in one step, so whenever this process dies there is a whole
// launcher at the target, the old one or the new one; moving the old one
// aside first would leave the player without any launcher if the process
// died between the two moves. Every error return leaves the old executable
// at the target when that is at all possible.
Error swapLauncher(const std::string& selfPath, const std::string& target, const Asset& launcher,
                   const detail::SelfFault& fault) {
  auto injected = [&](detail::SelfStep step) { return fault ? fault(step) : Error(); };
  const std::string incoming = target + ".incoming";
  const std::string previous = target + ".previous";

  // A leftover from an earlier attempt would make the create-new copies fail.
  (void)removeFile(incoming);
  Error copied = injected(detail::SelfStep::copy);
  if (!copied) copied = copyVerified(selfPath, incoming, launcher);
  if (!copied) copied = markExecutable(incoming);
  if (copied) {
    (void)removeFile(incoming);
    return copied;
  }

  (void)removeFile(previous);
  Error kept = injected(detail::SelfStep::keepPrevious);
  if (!kept) kept = keepPrevious(target, previous);
  if (kept) {
    (void)removeFile(previous);
    (void)removeFile(incoming);
    return kept;
  }

  Error placed = injected(detail::SelfStep::moveIntoPlace);
  if (!placed) placed = replaceFile(incoming, target);
  if (placed) {
    // The target still holds the old launcher.
    (void)removeFile(previous);
    (void)removeFile(incoming);
    return placed;
  }

  Error started = injected(detail::SelfStep::start);
  if (!started) started = startLauncher(target);
  if (started) {
    if (!injected(detail::SelfStep::restore)) (void)replaceFile(previous, target);
    return started;
  }
  return Error();
}

}  // namespace

bool selfUpdateDue(const InstallLayout& layout, const Release& release,
                   const std::string& selfPath) {
  if (validFile(selfPath, release.Launcher)) return false;
  std::map<std::string, std::string> failed;
  if (auto bytes = readFile(layout.selfFailedFile())) {
    // An unreadable record forgets nothing worse than one more attempt.
    (void)json::decodeInto(*bytes, failed);
  }
  auto sha = failed.find("sha256");
  return sha == failed.end() || sha->second != release.Launcher.SHA256;
}

Result<std::string> prepareSelf(const Fetcher& from, const InstallLayout& layout,
                                const ProgressReports& reports, std::string_view manifest,
                                const Release& release, const Context& ctx) {
  const std::string staged = layout.stagedLauncher(release.Launcher.SHA256);
  if (!validFile(staged, release.Launcher)) {
    from.useHostsOf(release);
    // The running launcher shares most of its chunks with the next one.
    auto self = selfExecutablePath();
    if (Error e = patchOrDownload(from, layout, reports, ctx, staged, release.Launcher,
                                  self.value_or(""))) {
      return fail(e);
    }
  }
  if (Error e = markExecutable(staged)) return fail(e);
  const std::string dir = layout.selfDir(release.Launcher.SHA256);
  if (Error e = atomicBytes(InstallLayout::manifestIn(dir), manifest)) return fail(e);
  return staged;
}

Error startSelf(const std::string& staged, const std::string& target,
                std::chrono::milliseconds limit, const Context& ctx,
                const std::function<void(const Error&)>& log) {
  auto helper = detail::startSelfHelper(staged, target, limit, ctx, log);
  return helper ? Error() : helper.error();
}

Error applySelfAt(const std::string& selfPath, int64_t parentPid, const std::string& target,
                  const BuildSettings& settings) {
  return detail::applySelfAt(selfPath, parentPid, target, settings, {});
}

namespace detail {

Result<int64_t> startSelfHelper(const std::string& staged, const std::string& target,
                                std::chrono::milliseconds limit, const Context& ctx,
                                const std::function<void(const Error&)>& log) {
  const int64_t self = currentProcessId();
  const std::string handshake = InstallLayout::handshakeIn(parentPath(staged), self);
  // A handshake left by an earlier helper for a launcher with our process id
  // must not pass for this helper's.
  removeHandshake(handshake);
  struct RemoveOnReturn {
    const std::string& path;
    ~RemoveOnReturn() { removeHandshake(path); }
  } removeOnReturn{handshake};

  ProcessOptions options;
  options.program = staged;
  options.args = {"--apply-self", std::to_string(self), "--target", target};
  options.hidden = true;
  // Ours until the handshake: a helper that outlived a launcher gone before
  // it (the forced exit of a close the update run holds up, a crash, the
  // end of the session) would swap the executable and start the launcher
  // the player closed. The hand-off gives it up.
  options.ownTree = true;
  auto helper = Process::start(options);
  if (!helper) return fail(helper.error());
  if (!helper->ownsTree() && log) {
    log(
        Error("launcher update helper started outside a job of ours: should this launcher end "
              "before the hand-off, the helper may outlive it and still replace the launcher"));
  }

  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (handshakeArrived(handshake, self)) {
      const int64_t pid = helper->pid();
      helper->detach();
      return pid;
    }
    if (!ctx.sleepFor(handshakePoll)) break;
  }
  // Not ready, or we are closing: a helper left running would swap the
  // executable and start a launcher nobody asked for.
  (void)helper->kill();
  (void)helper->wait(Context());
  if (Error stopped = ctx.err()) return fail(stopped);
  return fail("launcher update helper did not become ready");
}

Error applySelfAt(const std::string& selfPath, int64_t parentPid, const std::string& target,
                  const BuildSettings& settings, const ApplyOptions& options) {
  auto root = installRoot();
  if (!root) return root.error();
  auto source = releaseSource(settings);
  if (!source) return source.error();
  if (Error e = makeDirs(*root)) return e;
  const InstallLayout layout(*root);

  // Only a build of a release signed with our key, staged exactly where the
  // launcher stages it, may replace the launcher.
  const std::string stagingDir = parentPath(selfPath);
  auto manifest = readFile(InstallLayout::manifestIn(stagingDir));
  if (!manifest) return manifest.error();
  auto release = source->verify(*manifest);
  if (!release) return release.error();
  const std::string expected = layout.stagedLauncher(release->Launcher.SHA256);
  // Both sides cleaned: a LOCALAPPDATA written with "/" names the same folder.
  if (lowerCase(cleanPath(selfPath)) != lowerCase(cleanPath(expected)) ||
      !validFile(selfPath, release->Launcher)) {
    return Error("invalid staged self update");
  }

  auto absolute = absolutePath(target);
  if (!absolute) return absolute.error();
  if (!validLauncherTarget(*absolute)) return Error("invalid launcher target");

  // The handle is held to the end, so the id cannot pass to another process
  // between the check and the wait.
  auto parent = processPath(parentPid);
  if (!parent) return parent.error();
  if (lowerCase(cleanPath(parent->path)) != lowerCase(*absolute)) {
    return Error("self-update parent mismatch");
  }

  if (options.fault) {
    if (Error e = options.fault(SelfStep::handshake)) return e;
  }
  if (Error e =
          atomicJSON(InstallLayout::handshakeIn(stagingDir, parentPid), SelfHandshake{parentPid})) {
    return e;
  }
  if (parent->handle.wait(options.exitLimit) != ProcessHandle::WaitResult::signalled) {
    return Error("launcher did not close");
  }

  Error swapped = swapLauncher(selfPath, *absolute, release->Launcher, options.fault);
  if (!swapped) return Error();

  // The player must not be left without a launcher: the failed build is
  // remembered so the next run does not try it again, and the old one is
  // started in place of the new.
  (void)atomicJSON(layout.selfFailedFile(), SelfFailed{release->Launcher.SHA256});
  if (auto there = lookupPath(*absolute); there && there->kind != FileKind::none) {
    (void)startLauncher(*absolute);
  }
  return swapped;
}

}  // namespace detail

}  // namespace tarro
