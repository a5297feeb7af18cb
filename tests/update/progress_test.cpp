// The rate sampler every download path reports through, on a clock the
// test steps: which reports are due, their speed, and whether bytes moved.
#include "update/transfer/progress.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <vector>

namespace tarro {
namespace {

using std::chrono::milliseconds;

TEST(RateSampler, SpacesReportsAndMeasuresTheLineFromTheStart) {
  struct Step {
    int64_t atMs;       // on the test's clock, which starts at 0
    int64_t lineBytes;  // this attempt's bytes so far
    std::optional<RateSampler::Sample> want;
  };
  struct Case {
    const char* name;
    RateSampler::FirstReport first;
    std::vector<Step> steps;
  };
  using First = RateSampler::FirstReport;
  const Case cases[] = {
      {"the first report waits an interval",
       First::afterInterval,
       {{50, 0, std::nullopt},
        {100, 1000, RateSampler::Sample{10000, true}},
        {150, 1000, std::nullopt},
        // Local work only: the same bytes a report later.
        {200, 1000, RateSampler::Sample{5000, false}},
        {300, 3000, RateSampler::Sample{10000, true}}}},
      {"the first report is due at once",
       First::atOnce,
       {{0, 0, RateSampler::Sample{0, false}},
        {50, 500, std::nullopt},
        {100, 500, RateSampler::Sample{5000, true}}}},
      {"no time has passed", First::atOnce, {{0, 100, RateSampler::Sample{0, true}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int64_t nowMs = 0;
    ProgressReports reports;
    reports.Clock = [&] { return std::chrono::steady_clock::time_point(milliseconds(nowMs)); };
    RateSampler rate(reports, c.first);
    for (const Step& step : c.steps) {
      SCOPED_TRACE(step.atMs);
      nowMs = step.atMs;
      auto got = rate.sample(step.lineBytes);
      ASSERT_EQ(got.has_value(), step.want.has_value());
      if (!got) continue;
      EXPECT_DOUBLE_EQ(got->speed, step.want->speed);
      EXPECT_EQ(got->moved, step.want->moved);
    }
  }
}

}  // namespace
}  // namespace tarro
