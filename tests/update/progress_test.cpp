// The rate sampler every download path reports through, on a clock the
// test steps: which reports are due, their speed, and whether bytes moved.
#include "update/transfer/progress.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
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
        // A line watched for less than a second has no speed yet.
        {100, 1000, RateSampler::Sample{0, true}},
        {150, 1000, std::nullopt},
        {1000, 10000, RateSampler::Sample{10000, true}},
        // Local work only: the same bytes a report later.
        {2000, 10000, RateSampler::Sample{5000, false}},
        {2050, 12000, std::nullopt},
        {2500, 12500, RateSampler::Sample{5000, true}}}},
      {"the first report is due at once",
       First::atOnce,
       {{0, 0, RateSampler::Sample{0, false}},
        {50, 500, std::nullopt},
        {100, 500, RateSampler::Sample{0, true}},
        {1250, 5000, RateSampler::Sample{4000, true}}}},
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

// The speed is what crossed the line in the last three seconds, whichever
// transfer brought it: a fast first file does not lift the figure of a
// slow one for long, and lanes side by side add up.
TEST(LineMeter, CountsTheLastSecondsOfEveryTransferTogether) {
  struct Step {
    int64_t atMs;
    int lane;           // which of two transfers reads
    int64_t lineBytes;  // that transfer's bytes so far
    std::optional<double> want;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"a burst at the start leaves the window after three seconds",
       {// No speed from the first burst alone.
        {100, 0, 1'000'000, 0},
        // Then 1000 bytes every 100 ms.
        {1000, 0, 1'009'000, 1'009'000},
        {3000, 0, 1'029'000, 1'029'000 / 3.0},
        {3100, 0, 1'030'000, 30'000 / 3.0},
        {6100, 0, 1'060'000, 30'000 / 3.0}}},
      {"two lanes side by side count as one line",
       {{1000, 0, 1000, std::nullopt},
        {1000, 1, 3000, 4000},
        {2000, 0, 2000, 2500},
        {2000, 1, 6000, 4000}}},
      {"a line that stops comes down to nothing",
       {{1500, 0, 6000, 4000}, {4400, 0, 6000, 2000}, {4600, 0, 6000, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int64_t nowMs = 0;
    ProgressReports reports;
    reports.Clock = [&] { return std::chrono::steady_clock::time_point(milliseconds(nowMs)); };
    reports.Line = std::make_shared<LineMeter>(reports.Clock);
    RateSampler lanes[] = {RateSampler(reports, RateSampler::FirstReport::atOnce),
                           RateSampler(reports, RateSampler::FirstReport::atOnce)};
    for (const Step& step : c.steps) {
      SCOPED_TRACE(step.atMs);
      nowMs = step.atMs;
      auto got = lanes[step.lane].sample(step.lineBytes);
      if (!step.want) continue;
      ASSERT_TRUE(got);
      EXPECT_NEAR(got->speed, *step.want, 1e-6);
    }
  }
}

}  // namespace
}  // namespace tarro
