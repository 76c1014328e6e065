// Folder walks of the cache service: the cost of one measurement, and the
// main-thread cost of starting a cycle (the walk itself runs on the worker).
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include "platform/folder_walk.h"
#include "services/BuildCacheService.h"
#include "services/LocalAIService.h"

namespace {

// A cache-like tree: `folders` folders of `filesPerFolder` small files, plus
// a hidden folder of the same size that the walk must skip.
void buildTree(const QString& root, int folders, int filesPerFolder) {
    const QByteArray payload(512, 'x');
    for (const QString& top : {QStringLiteral("visible"), QStringLiteral(".hidden")}) {
        for (int d = 0; d < folders; ++d) {
            const QString dir = QStringLiteral("%1/%2/%3/%4").arg(root, top).arg(d % 16).arg(d);
            QDir().mkpath(dir);
            for (int f = 0; f < filesPerFolder; ++f) {
                QFile file(QStringLiteral("%1/f%2").arg(dir).arg(f));
                if (file.open(QIODevice::WriteOnly)) file.write(payload);
            }
        }
    }
}

void BM_FolderSizeWalk(benchmark::State& state) {
    QTemporaryDir dir;
    const int folders = static_cast<int>(state.range(0));
    buildTree(dir.path(), folders, 50);
    qint64 total = 0;
    for (auto _ : state) {
        total = vigil::fs::folderSize(dir.path());
        benchmark::DoNotOptimize(total);
    }
    state.counters["files"] = folders * 50;
    state.counters["bytes"] = static_cast<double>(total);
    state.SetItemsProcessed(state.iterations() * folders * 50);
}
BENCHMARK(BM_FolderSizeWalk)->Arg(20)->Arg(200)->Unit(benchmark::kMillisecond);

// What a 5-second tick costs the main thread when real folders are measured:
// checking the home folder and handing the walk to the worker.
void BM_CycleStartOnMainThread(benchmark::State& state) {
    QTemporaryDir home;
    buildTree(home.path() + QStringLiteral("/.npm"), 200, 50);
    // Turning the demo switch off lets the local AI service's own cycle read
    // the home folder while events are processed below: point it at the
    // temporary tree too, never at the real one.
    const QByteArray previousHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    vigil::LocalAIService::shared().setDemoMode(false);
    vigil::BuildCacheService service;
    service.setHomeFolder(home.path());
    for (auto _ : state) {
        bool done = false;
        service.scanCaches([&] { done = true; });
        state.PauseTiming();
        while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        state.ResumeTiming();
    }
    vigil::LocalAIService::shared().setDemoMode(true);
    qputenv("HOME", previousHome);
}
BENCHMARK(BM_CycleStartOnMainThread)->Unit(benchmark::kMicrosecond)->Iterations(20);

}  // namespace
