// The download pacer: a change of the limit or a cancellation ends a wait
// under the old limit, and a limited download is slow by choice, never a
// stalled one, whatever the stall rule asks of the line.
#include "update/transfer/pacer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "support/noise.h"
#include "support/release_fixture.h"
#include "support/release_server.h"
#include "support/temp_dir.h"
#include "support/update_site.h"
#include "update/updater.h"

namespace tarro {
namespace {

using namespace std::chrono_literals;

// A wait the test must see end; no speed is asserted.
Error chargeOnAThread(RatePacer& pacer, const Context& ctx, int64_t bytes,
                      const std::function<void()>& meanwhile) {
  Error result;
  std::thread t([&] { result = pacer.charge(ctx, bytes); });
  meanwhile();
  t.join();
  return result;
}

TEST(RatePacerTest, AChangeOfTheLimitOrACancelEndsTheWait) {
  struct Case {
    const char* name;
    std::function<void(RatePacer&, const Context&)> act;
    bool canceled;
  } cases[] = {
      {"no limit any more", [](RatePacer& p, const Context&) { p.setLimit(0); }, false},
      {"a higher limit", [](RatePacer& p, const Context&) { p.setLimit(1 << 30); }, false},
      {"the run cancelled", [](RatePacer&, const Context& ctx) { ctx.cancel(); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RatePacer pacer;
    pacer.setLimit(1);  // a megabyte at one byte a second: days, unless the wait ends
    Context ctx;
    Error e = chargeOnAThread(pacer, ctx, 1 << 20, [&] {
      std::this_thread::sleep_for(50ms);
      c.act(pacer, ctx);
    });
    EXPECT_EQ(e.is(ErrorKind::canceled), c.canceled) << e.message();
  }
}

TEST(RatePacerTest, ReadsAreSlicedOnlyUnderALimit) {
  RatePacer pacer;
  EXPECT_EQ(pacer.sliceOf(256 * 1024), 256u * 1024);
  pacer.setLimit(1000000);
  EXPECT_EQ(pacer.sliceOf(256 * 1024), 50000u);
  pacer.setLimit(10);
  EXPECT_EQ(pacer.sliceOf(256 * 1024), 4096u);
  EXPECT_EQ(pacer.sliceOf(100), 100u);
}

class LimitedDownload : public test::UpdateSiteTest {};

// The stall rule here wants 16 KiB every 400 ms (40 KiB/s); the limit lets
// 20 kB/s through. Counted on the line's waits alone, the download is fine.
TEST_F(LimitedDownload, IsNeverGivenUpAsStalled) {
  startSite();
  test::ReleaseFixture f({{"TarroMerund.exe", "exe"}, {"tarromerund.pck", test::noise(60000, 3)}});
  publish(f);
  auto made = newUpdater(root = tmp.str("Launcher root"),
                         test::testBuildSettings(server->url(test::kManifestPath)),
                         newHttpClient({400ms, 16 * 1024}));
  ASSERT_TRUE(made) << made.error().message();
  made->Probe = nullptr;
  made->Net.Pacer->setLimit(20000);
  auto entry = update(*made);
  ASSERT_TRUE(entry) << entry.error().message();
}

}  // namespace
}  // namespace tarro
