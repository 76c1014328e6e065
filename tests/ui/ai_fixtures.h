#pragma once
// Services for the AI screens' tests: a local AI service of the test's own
// (no polling, lists set by the test), a cache service that does not poll, a
// telemetry provider that samples nothing and a process monitor on a scripted
// table. Commands go to a recording runner; nothing reaches the machine.
#include <QCoreApplication>
#include <memory>

#include "services/BuildCacheService.h"
#include "services/LocalAIService.h"
#include "services/LocalAPILatencyService.h"
#include "services/ThemeManager.h"
#include "support/fake_command_runner.h"
#include "support/test_env.h"
#include "ui/ai/ai_parts.h"
#include "ui/ui_fixtures.h"

namespace vigil::test {

inline void settle() { QCoreApplication::processEvents(); }
// Theme accents as the screens must show them.
inline const QColor kStandardAccent = QColor::fromRgbF(0.039f, 0.518f, 1.0f);
inline const QColor kCyberpunkAccent = QColor::fromRgbF(0.0f, 0.95f, 1.0f);
inline const QColor kNordicAccent = QColor::fromRgbF(0.53f, 0.75f, 0.82f);

class TestAIService : public LocalAIService {
public:
    TestAIService() = default;
};

// A latency service that does not poll; it reads the rig's own ports and demo flag.
class TestLatencyService : public LocalAPILatencyService {
public:
    TestLatencyService() = default;
};

struct AIRig {
    std::shared_ptr<FakeCommandRunner> runner = FakeCommandRunner::install();
    StatsRig statsRig;
    MonitorRig monitorRig;
    TestAIService ai;
    BuildCacheService cache;
    TestLatencyService latency;

    AIRig() {
        ThemeManager::shared().setCurrentTheme(AppTheme::Standard);
        latency.setPortSource(&ai);
    }
    // One measurement run, waited for.
    void measure() {
        bool done = false;
        latency.measureLatencies([&] { done = true; });
        waitUntil([&] { return done; });
    }
    ~AIRig() { ThemeManager::shared().setCurrentTheme(AppTheme::Standard); }

    SystemStatsProvider& stats() { return *statsRig.stats; }
    ProcessMonitor& monitor() { return *monitorRig.monitor; }

    AIWorkspace workspace() {
        AIWorkspace w;
        w.stats = statsRig.stats.get();
        w.processMonitor = monitorRig.monitor.get();
        w.ai = &ai;
        w.buildCache = &cache;
        w.latency = &latency;
        w.theme = &ThemeManager::shared();
        return w;
    }

    // The sample models, ports, containers, companions and files.
    void fillSamples() {
        ai.setActiveModels(LocalAIService::sampleModels());
        ai.setActiveLocalPorts(SampleData::ports());
        ai.setActiveVectorDBs(SampleData::vectorDatabases());
        ai.setOrphanedAICompanions(SampleData::companions());
        ai.setCachedModelFiles(SampleData::modelFiles());
    }
};

inline LocalAIModel model(const QString& name, qint64 size, const QString& params = QStringLiteral("7B"),
                          const QString& quant = QStringLiteral("Q4_0"), const QString& format = QStringLiteral("gguf")) {
    LocalAIModel m;
    m.name = name;
    m.size = size;
    m.parameterSize = params;
    m.quantization = quant;
    m.format = format;
    return m;
}

}  // namespace vigil::test
