#include "window/taskbar.h"

#include "window/frame_policy.h"

namespace tarro {

void TaskbarProgress::update(int state, uint64_t done, uint64_t total) {
  if (!sink_) return;
  if (state != state_ && sink_->setProgressState(state) == 0) state_ = state;
  // Only a state that shows a bar has values to send.
  if (state == taskbarNoProgress || state == taskbarIndeterminate) return;
  // The values outlive a change of state: switching from a bar to a red bar
  // with the same numbers sends nothing new.
  if (total == 0 || (done == done_ && total == total_)) return;
  if (sink_->setProgressValue(done, total) == 0) {
    done_ = done;
    total_ = total;
  }
}

}  // namespace tarro
