#pragma once
// Everything the launcher window remembers. runUI holds the one WindowState
// for the life of the window; the window procedure finds it through the
// window's user data, and every function gets it, or the piece it reads,
// as an argument. The process-wide state the update run shares with the
// window (sharedState, uiMutex) is not here: it outlives the window and has
// its own lock. Window thread only; Windows-only.
#include <optional>
#include <string>

#include "draw/background.h"
#include "draw/text_caches.h"
#include "screen/screen_state.h"
#include "ui/update_worker.h"
#include "update/updater.h"
#include "window/frame_policy.h"

namespace tarro {

struct WindowState {
  // The window and its controls, the composed frame (the back buffer), the
  // pointer and menu, the last frame's areas: what the screen layer reads.
  ScreenState screen;
  // The artwork for the client size, under every composition of the frame.
  Background background;
  // The window's fonts and text measures, emptied when the system's fonts change.
  TextCaches text;
  // What the frame timer keeps from one tick to the next.
  TickMemory tick;
  // The smoke-test run: never shown, ends itself on a settled outcome.
  bool smokeRun = false;
  // The install root, for smoke-result.json, the log link and the chosen language.
  std::string root;
  // The Updater runUI built: the checks and the game launches start from it.
  // Set before the window is created, for the window's whole life.
  Updater* updater = nullptr;
  // Starts the checks; made once the window is there, whose close it posts
  // after a launcher hand-off.
  std::optional<UpdateWorker> worker;
};

}  // namespace tarro
