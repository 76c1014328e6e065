// CPU cost of one telemetry sample on this machine with the live readers.
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "core/settings.h"
#include "services/SystemStatsProvider.h"

namespace {

// The settings file write for the two baselines: pending values are written
// together once per flush interval, so a sample carries that share of a write.
void writePendingSettings() {
    static int samples = 0;
    auto& settings = vigil::Settings::shared();
    const int perFlush = qMax(1, settings.deferredFlushIntervalMs() / 1000);
    if (++samples % perFlush == 0) settings.sync();
}

// Keeps the benchmark's baseline writes out of the user's own settings, and
// its samples off the public-address service.
void useScratchSettings() {
    qputenv("VIGILOMETER_PUBLIC_IP_URL", QByteArray());
    static QTemporaryDir* dir = [] {
        auto* d = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/vigil-bench-XXXXXX"));
        if (!qEnvironmentVariableIsSet("VIGILOMETER_SETTINGS_FILE"))
            qputenv("VIGILOMETER_SETTINGS_FILE", (d->path() + QStringLiteral("/settings.ini")).toLocal8Bit());
        return d;
    }();
    (void)dir;
}

// The processor, memory and network samplers with the drawn figures: the part
// of a sample that reads the kernel's counters. With settings_write:1 the
// sample's share of the baselines' settings file write is counted too; with 0
// it is left out, to show its share.
void BM_TelemetryCoreSample(benchmark::State& state) {
    useScratchSettings();
    vigil::SystemStatsProvider provider(vigil::SystemReaders::linuxDefaults(), /*startPolling=*/false);
    provider.updateStats();
    for (auto _ : state) {
        provider.updateCPU();
        provider.updateMemory();
        provider.updateNetwork();
        provider.updateDrawnFigures();
        provider.updateGpuCoreCount();
        if (state.range(0)) writePendingSettings();
    }
    state.SetLabel("target: under 200 us CPU per sample");
}
BENCHMARK(BM_TelemetryCoreSample)->ArgName("settings_write")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();

// One full updateStats(), every sampler included.
void BM_TelemetryFullUpdateStats(benchmark::State& state) {
    useScratchSettings();
    vigil::SystemStatsProvider provider(vigil::SystemReaders::linuxDefaults(), /*startPolling=*/false);
    provider.updateStats();
    for (auto _ : state) {
        provider.updateStats();
        writePendingSettings();
    }
    state.SetLabel("CPU column = CPU time per sample");
}
BENCHMARK(BM_TelemetryFullUpdateStats)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();

}  // namespace
