// Main-thread cost of the workspace scans' own work (the tools excluded):
// reading a large lsof listing and looking processes up by name in /proc.
#include <QByteArray>
#include <benchmark/benchmark.h>

#include "core/workspace_parsers.h"
#include "platform/process_name_lookup.h"

namespace {

// Builds a synthetic lsof table of `lines` rows after one header row, each row with its own PID
// counting up from 1000.
QByteArray lsofListing(int lines) {
    QByteArray out = "COMMAND     PID USER   FD   TYPE DEVICE SIZE/OFF NODE NAME\n";
    for (int i = 0; i < lines; ++i) {
        const QByteArray pid = QByteArray::number(1000 + i);
        // Every fourth row (i = 0, 4, 8, …) is a listening server on port 2000 + i % 3000; the
        // others are established client connections. With 1000 lines that gives 250 listening rows
        // among 750 established ones.
        if (i % 4 == 0)
            out += "server " + pid + " dev 3u IPv4 0x1 0t0 TCP 127.0.0.1:" + QByteArray::number(2000 + i % 3000) +
                   " (LISTEN)\n";
        else
            out += "client " + pid + " dev 4u IPv4 0x2 0t0 TCP 10.0.0.2:5" + QByteArray::number(i % 10000) +
                   "->1.2.3.4:443 (ESTABLISHED)\n";
    }
    return out;
}

void BM_ParseLsofListing(benchmark::State& state) {
    // The listing is built before the loop, so only the parsing is timed.
    const QByteArray listing = lsofListing(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(vigil::workspace::parseListeningPorts(listing));
    // Reporting the bytes parsed lets the two sizes be compared as throughput.
    state.SetBytesProcessed(state.iterations() * listing.size());
}
BENCHMARK(BM_ParseLsofListing)->Arg(1000)->Arg(10000);

void BM_ProcessLookupBuildTools(benchmark::State& state) {
    // The lookup is constructed once, outside the timed loop. Each iteration searches all six
    // names in one call.
    vigil::ProcProcessNameLookup lookup;
    const QStringList names{"xcodebuild", "swiftc", "clang", "swift-frontend", "make", "cmake"};
    for (auto _ : state) benchmark::DoNotOptimize(lookup.pidsNamed(names));
}
BENCHMARK(BM_ProcessLookupBuildTools);

}  // namespace
