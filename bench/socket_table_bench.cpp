// One sample of the established-connection list from /proc with every socket
// already known (the steady state), and the same list printed and parsed as
// the telemetry does; then the listening ports.
#include <benchmark/benchmark.h>

#include "core/workspace_parsers.h"
#include "platform/socket_table.h"
#include "services/NetworkReadings.h"

using namespace vigil;

static void BM_ConnectionTableSample(benchmark::State& state) {
    TcpSocketTable table;
    table.read(TcpState::Established);  // learn the holders once
    for (auto _ : state) {
        auto text = table.readAsToolTable(TcpState::Established);
        auto records = parseEstablishedConnections(text.value_or(QByteArray()));
        benchmark::DoNotOptimize(records);
    }
    state.counters["processes_searched_last"] = table.lastProcessesSearched();
}
BENCHMARK(BM_ConnectionTableSample)->Unit(benchmark::kMicrosecond);

static void BM_ListeningPortsSample(benchmark::State& state) {
    TcpSocketTable table;
    table.read(TcpState::Listen);
    for (auto _ : state) {
        auto text = table.readAsToolTable(TcpState::Listen);
        auto ports = workspace::parseListeningPorts(text.value_or(QByteArray()));
        benchmark::DoNotOptimize(ports);
    }
}
BENCHMARK(BM_ListeningPortsSample)->Unit(benchmark::kMicrosecond);
