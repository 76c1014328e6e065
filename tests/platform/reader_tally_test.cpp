// What a client took of a held answer, look by look, from the figures the
// kernel gives about its socket.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/reader_tally.h"

using vigil::ReaderLook;
using vigil::ReaderTally;

namespace {

// One look at the socket. An unset figure means it is unknown at that look, and took is what look
// must return for the given figures.
struct Step {
    bool resetFirst = false;  // the answer stopped being held before this look
    // With acked and unread known but read unset, read is estimated as acked minus unread; for
    // example, 10000 acked and 4000 unread give 6000.
    std::optional<std::uint64_t> acked;
    std::optional<std::uint64_t> read;
    std::optional<std::uint64_t> unread;
    std::uint64_t took;  // what the look must give
};

// A named sequence of looks, run on its own fresh tally so no base carries over between cases.
struct Case {
    const char* what;
    std::vector<Step> steps;
};

}  // namespace

// Across these cases, each look returns the larger growth since the last look of two counts:
// acknowledged bytes and the read count. When read is unknown, the acked-less-unread estimate
// stands in for it, and the read count and the estimate share one base. The first sight of a
// figure only sets its base. A figure that falls returns 0 until it passes its highest value; for
// example, read 6000 then 5500 gives 0, and 6100 gives 100.
TEST(ReaderTally, EachLookGivesWhatTheClientTookSinceTheLast) {
    const Case cases[] = {
        {"acknowledged bytes alone",
         {{.acked = 1000, .took = 0}, {.acked = 1500, .took = 500}, {.acked = 1500, .took = 0},
          {.acked = 4000, .took = 2500}}},
        {"the read count alone",
         {{.read = 100, .took = 0}, {.read = 300, .took = 200}, {.read = 1000, .took = 700}}},
        {"the larger growth of the two counts, look by look",
         {{.acked = 65536, .read = 0, .took = 0},
          {.acked = 65536, .read = 1000, .took = 1000},
          {.acked = 131072, .read = 2000, .took = 65536},
          {.acked = 131072, .read = 70000, .took = 68000}}},
        {"read estimated as acknowledged less unread",
         {{.acked = 10000, .unread = 10000, .took = 0},
          {.acked = 10000, .unread = 4000, .took = 6000},
          // acknowledged +10000, read 6000 -> 16000
          {.acked = 20000, .unread = 4000, .took = 10000},
          // More unread than acknowledged: nothing read, no growth.
          {.acked = 20000, .unread = 30000, .took = 0},
          // Counted from the highest read count seen, 16000.
          {.acked = 20000, .unread = 0, .took = 4000}}},
        {"the diagnostics' count goes before the estimate",
         {{.acked = 1000, .read = 500, .unread = 0, .took = 0},
          {.acked = 1000, .read = 800, .unread = 0, .took = 300}}},
        {"an estimate that lags the count before it takes nothing until it passes it",
         {{.acked = 6000, .read = 5000, .took = 0},
          {.acked = 6000, .unread = 3000, .took = 0},
          {.acked = 6000, .unread = 200, .took = 800},
          {.acked = 6000, .read = 6000, .took = 200},
          {.read = 5500, .took = 0},
          {.read = 6100, .took = 100}}},
        {"acknowledged bytes that go backwards",
         {{.acked = 9000, .took = 0}, {.acked = 4000, .took = 0}, {.acked = 8000, .took = 0},
          {.acked = 9500, .took = 500}}},
        {"a figure unknown for looks in between keeps its base",
         {{.acked = 1000, .read = 100, .took = 0},
          {.took = 0},
          {.acked = 3000, .took = 2000},
          {.read = 900, .took = 800},
          // Only unread known: no estimate without acknowledged bytes.
          {.unread = 0, .took = 0},
          {.acked = 3000, .read = 950, .took = 50}}},
        {"a figure first known at a look only sets its base",
         {{.acked = 1000, .took = 0},
          {.acked = 1000, .read = 700, .took = 0},
          {.acked = 1000, .read = 900, .took = 200}}},
        {"an estimate first known at a look only sets its base",
         {{.acked = 1000, .took = 0},
          {.acked = 1200, .unread = 300, .took = 200},
          {.acked = 1200, .unread = 100, .took = 200}}},
        {"a reset starts afresh, from lower counts too",
         {{.acked = 1000, .read = 800, .took = 0},
          {.acked = 5000, .read = 4000, .took = 4000},
          {.resetFirst = true, .acked = 6000, .read = 5000, .took = 0},
          {.acked = 6500, .read = 5100, .took = 500},
          {.resetFirst = true, .acked = 100, .read = 50, .took = 0},
          {.acked = 300, .read = 60, .took = 200},
          {.resetFirst = true, .read = 70, .took = 0},
          {.read = 100, .took = 30}}},
    };
    // A new tally per case; resetFirst calls reset before that step's look, so later bases restart
    // from the counts given there.
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.what);
        ReaderTally tally;
        for (std::size_t k = 0; k < tc.steps.size(); ++k) {
            const Step& s = tc.steps[k];
            if (s.resetFirst) tally.reset();
            // Streaming k makes a failure name the step within the traced case.
            EXPECT_EQ(tally.look(ReaderLook{s.acked, s.read, s.unread}), s.took) << "look " << k;
        }
    }
}
