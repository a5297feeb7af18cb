#pragma once
// The taskbar button's progress, sent only when it changes: the frame timer
// asks for the same state thirty times a second, the shell needs to hear it
// once.
#include <cstdint>

namespace tarro {

// The two calls of the shell's taskbar list that progress needs; each
// returns an HRESULT (0 for success).
class TaskbarSink {
 public:
  virtual ~TaskbarSink() = default;
  virtual long setProgressState(int state) = 0;
  virtual long setProgressValue(uint64_t done, uint64_t total) = 0;
};

class TaskbarProgress {
 public:
  // Without a sink (no COM, no taskbar) every call does nothing.
  explicit TaskbarProgress(TaskbarSink* sink = nullptr) : sink_(sink) {}
  void attach(TaskbarSink* sink) {
    sink_ = sink;
    state_ = -1;
    done_ = total_ = 0;
  }
  // Failed calls are not remembered, so the next tick tries them again.
  void update(int state, uint64_t done, uint64_t total);

 private:
  TaskbarSink* sink_ = nullptr;
  int state_ = -1;
  uint64_t done_ = 0;
  uint64_t total_ = 0;
};

// Windows-only from here; window thread only.

// Creates the shell's taskbar list in this thread's apartment. Without it
// (no shell, an old system) the other calls do nothing.
void taskbarInit();
// The taskbar button's progress for the window, sent only when it changed.
void taskbarProgress(void* hwnd, int state, uint64_t done, uint64_t total);
// Flashes the taskbar button until the window is brought forward, unless it
// already is the foreground window.
void flashIfBackground(void* hwnd);

}  // namespace tarro
