// The cost of one telemetry sample on this machine: the whole updateStats()
// (with the lsof child and the model-cache walk) and each sampler alone.
// Beside the time: processes on the machine (lsof reads them all), files in
// the cache folder walked, and the CPU time spent in child processes.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <functional>
#include <sys/resource.h>

#include "platform/user_notifications.h"
#include "services/DiskReadings.h"
#include "services/SystemStatsProvider.h"

namespace {

double childCpuMs() {
    rusage u {};
    ::getrusage(RUSAGE_CHILDREN, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

double processCount() {
    return QDir(QStringLiteral("/proc")).entryList({QStringLiteral("[0-9]*")}, QDir::Dirs).size();
}

// A temporary home whose model cache holds `files` small files in a few
// hundred folders, like a hub with some models.
struct CacheHome {
    QTemporaryDir dir;
    QByteArray previousHome = qgetenv("HOME");
    explicit CacheHome(int files) {
        const QString hub = vigil::huggingFaceCacheFolder(dir.path());
        const QByteArray payload(256, 'x');
        for (int i = 0; i < files; ++i) {
            const QString folder = QStringLiteral("%1/models--m%2/blobs").arg(hub).arg(i / 20);
            if (i % 20 == 0) QDir().mkpath(folder);
            QFile f(QStringLiteral("%1/b%2").arg(folder).arg(i));
            if (f.open(QIODevice::WriteOnly)) f.write(payload);
        }
        qputenv("HOME", dir.path().toLocal8Bit());
    }
    ~CacheHome() { qputenv("HOME", previousHome); }
};

// Alerts are counted, not shown: this machine has no session bus, and a busy
// machine would print a console line per sample.
class SilentNotifier : public vigil::UserNotifier {
public:
    void post(const QString&, const QString&, const QString&) override {}
};

vigil::SystemStatsProvider& provider() {
    // No public-address request from a benchmark.
    qputenv("VIGILOMETER_PUBLIC_IP_URL", "");
    vigil::UserNotifier::setShared(std::make_shared<SilentNotifier>());
    static auto* stats = new vigil::SystemStatsProvider(vigil::SystemReaders::linuxDefaults(), false);
    return *stats;
}

void runSampler(benchmark::State& state, const std::function<void(vigil::SystemStatsProvider&)>& step) {
    CacheHome home(static_cast<int>(state.range(0)));
    auto& stats = provider();
    stats.updateStats();  // warm: the first sample only records counters
    const double childBefore = childCpuMs();
    for (auto _ : state) step(stats);
    state.counters["processes"] = processCount();
    state.counters["cache_files"] = static_cast<double>(vigil::measureHuggingFaceCache(home.dir.path()).itemsWalked);
    state.counters["child_cpu_ms"] =
        benchmark::Counter((childCpuMs() - childBefore), benchmark::Counter::kAvgIterations);
}

void BM_TelemetrySampleWhole(benchmark::State& state) {
    runSampler(state, [](vigil::SystemStatsProvider& s) { s.updateStats(); });
}
void BM_TelemetrySensors(benchmark::State& state) {
    runSampler(state, [](vigil::SystemStatsProvider& s) { s.updateSensors(); });
}
void BM_TelemetryBattery(benchmark::State& state) {
    runSampler(state, [](vigil::SystemStatsProvider& s) { s.updateBattery(); });
}
void BM_TelemetryDisk(benchmark::State& state) {
    runSampler(state, [](vigil::SystemStatsProvider& s) { s.updateDisk(); });
}
void BM_TelemetryAddresses(benchmark::State& state) {
    runSampler(state, [](vigil::SystemStatsProvider& s) { s.updateIPs(); });
}
void BM_TelemetryConnections(benchmark::State& state) {
    runSampler(state, [](vigil::SystemStatsProvider& s) { s.updateConnections(); });
}
void BM_TelemetryCpuAlert(benchmark::State& state) {
    runSampler(state, [](vigil::SystemStatsProvider& s) { s.checkCPUAlerts(); });
}

}  // namespace

BENCHMARK(BM_TelemetrySampleWhole)->Arg(0)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TelemetrySensors)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TelemetryBattery)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TelemetryDisk)->Arg(0)->Arg(2000)->Arg(20000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TelemetryAddresses)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TelemetryConnections)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TelemetryCpuAlert)->Arg(0)->Unit(benchmark::kMicrosecond);
