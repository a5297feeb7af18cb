#include "window/taskbar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "window/frame_policy.h"

namespace tarro {
namespace {

// Records every call that reaches the shell; `failing` makes calls fail.
class RecordingSink : public TaskbarSink {
 public:
  std::vector<std::string> calls;
  bool failing = false;
  long setProgressState(int state) override {
    calls.push_back("state " + std::to_string(state));
    return failing ? -1 : 0;
  }
  long setProgressValue(uint64_t done, uint64_t total) override {
    calls.push_back("value " + std::to_string(done) + "/" + std::to_string(total));
    return failing ? -1 : 0;
  }
};

struct Update {
  int state;
  uint64_t done, total;
};

TEST(TaskbarProgress, SendsOnlyChanges) {
  struct Case {
    const char* name;
    std::vector<Update> updates;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"repeated tick",
       {{taskbarNormal, 5, 10}, {taskbarNormal, 5, 10}},
       {"state 2", "value 5/10"}},
      {"bar fills",
       {{taskbarNormal, 5, 10}, {taskbarNormal, 6, 10}},
       {"state 2", "value 5/10", "value 6/10"}},
      {"no values without a bar",
       {{taskbarIndeterminate, 3, 4}, {taskbarNoProgress, 3, 4}},
       {"state 1", "state 0"}},
      {"no total, no value", {{taskbarNormal, 0, 0}}, {"state 2"}},
      {"values survive a change of state",
       {{taskbarError, 1, 1}, {taskbarNoProgress, 0, 0}, {taskbarError, 1, 1}},
       {"state 4", "value 1/1", "state 0", "state 4"}},
      {"a red bar keeps the values",
       {{taskbarNormal, 2, 8}, {taskbarError, 2, 8}},
       {"state 2", "value 2/8", "state 4"}},
      {"a pause keeps the bar where it stood, and a resume fills it on",
       {{taskbarNormal, 3, 8}, {taskbarPaused, 3, 8}, {taskbarNormal, 4, 8}},
       {"state 2", "value 3/8", "state 8", "state 2", "value 4/8"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingSink sink;
    TaskbarProgress progress(&sink);
    for (const Update& u : c.updates) progress.update(u.state, u.done, u.total);
    EXPECT_EQ(sink.calls, c.calls);
  }
}

TEST(TaskbarProgress, RetriesFailedCallsAndIgnoresAMissingTaskbar) {
  RecordingSink sink;
  sink.failing = true;
  TaskbarProgress progress(&sink);
  progress.update(taskbarNormal, 1, 2);
  sink.failing = false;
  progress.update(taskbarNormal, 1, 2);
  EXPECT_EQ(sink.calls, (std::vector<std::string>{"state 2", "value 1/2", "state 2", "value 1/2"}));

  TaskbarProgress none;
  none.update(taskbarNormal, 1, 2);  // nothing to call, nothing to crash
}

}  // namespace
}  // namespace tarro
