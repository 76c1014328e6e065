// The dashboard shell: the time to switch from one page to another (the new
// page built, laid out and drawn) and the resident memory after every page
// was visited ten times.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <unistd.h>

#include "core/settings.h"
#include "services/ThemeManager.h"
#include "ui/SettingsView.h"
#include "ui/dashboard/dashboard_pages.h"

namespace {

// Settings, HOME and the network endpoints of the shell's services point
// into a scratch folder or at loopback, so the run changes nothing of the user's.
void useScratchEnvironment() {
    static QTemporaryDir* dir = [] {
        auto* d = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/vigil-dash-bench-XXXXXX"));
        qputenv("HOME", d->path().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", (d->path() + QStringLiteral("/.config")).toLocal8Bit());
        qputenv("XDG_CACHE_HOME", (d->path() + QStringLiteral("/.cache")).toLocal8Bit());
        qputenv("VIGILOMETER_SETTINGS_FILE", (d->path() + QStringLiteral("/settings.ini")).toLocal8Bit());
        qputenv("VIGILOMETER_PUBLIC_IP_URL", QByteArray());
        qputenv("VIGILOMETER_UPDATE_URL", "https://127.0.0.1:9");
        return d;
    }();
    (void)dir;
    // No tour over the pages.
    vigil::Settings::shared().setValue(vigil::SettingKeys::HasCompletedOnboardingTour, true);
    vigil::Settings::shared().setValue(vigil::SettingKeys::ShowOnboardingTour, false);
}

qint64 residentBytes() {
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> fields = f.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * sysconf(_SC_PAGESIZE) : 0;
}

// One switch as the user sees it: the selection changes, the old page goes,
// the new one is built, laid out and the window drawn.
void switchTo(vigil::SettingsView& view, const QString& title, QImage& canvas) {
    view.setSelectedSidebarItem(title);
    // Layout requests and the old page's deletion; timers (the telemetry's
    // sampling) are not this switch's work and stay out of the figure.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QPainter p(&canvas);
    view.render(&p);
}

struct Shell {
    vigil::SettingsView view{&vigil::ThemeManager::shared(), nullptr, QStringLiteral("Settings")};
    QImage canvas{QSize(960, 700), QImage::Format_ARGB32_Premultiplied};
    Shell() {
        view.setAttribute(Qt::WA_DontShowOnScreen);
        view.resize(960, 700);
        view.show();
        QCoreApplication::processEvents();
    }
};

void BM_DashboardPageSwitch(benchmark::State& state) {
    useScratchEnvironment();
    Shell shell;
    const QStringList titles = vigil::routedTitles();
    // One round first, so every page's shared services exist before timing.
    for (const QString& t : titles) switchTo(shell.view, t, shell.canvas);
    int next = 0;
    double worstMs = 0;
    QString worstPair;
    for (auto _ : state) {
        const QString from = shell.view.selectedSidebarItem();
        const QString to = titles[next];
        next = (next + 1) % titles.size();
        if (to == from) continue;
        QElapsedTimer t;
        t.start();
        switchTo(shell.view, to, shell.canvas);
        const double ms = t.nsecsElapsed() / 1e6;
        if (ms > worstMs) {
            worstMs = ms;
            worstPair = from + QStringLiteral(" -> ") + to;
        }
    }
    state.counters["worst_ms"] = worstMs;
    state.SetLabel(("worst: " + worstPair).toStdString());
}
BENCHMARK(BM_DashboardPageSwitch)->Unit(benchmark::kMillisecond)->Iterations(400);

// The switch to one page (its index in the routing table) from a page that
// costs next to nothing (a title with no page of its own).
void BM_DashboardSwitchToPage(benchmark::State& state) {
    useScratchEnvironment();
    static Shell* shell = new Shell;
    const QStringList titles = vigil::routedTitles();
    const QString title = titles.value(int(state.range(0)));
    const QString neutral = QStringLiteral("Benchmark Blank");
    switchTo(shell->view, title, shell->canvas);
    for (auto _ : state) {
        state.PauseTiming();
        switchTo(shell->view, neutral, shell->canvas);
        state.ResumeTiming();
        switchTo(shell->view, title, shell->canvas);
    }
    state.SetLabel(title.toStdString());
}
BENCHMARK(BM_DashboardSwitchToPage)->DenseRange(0, 19)->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_DashboardResidentMemory(benchmark::State& state) {
    useScratchEnvironment();
    for (auto _ : state) {
        Shell shell;
        const QStringList titles = vigil::routedTitles();
        for (const QString& t : titles) switchTo(shell.view, t, shell.canvas);
        const qint64 afterOne = residentBytes();
        for (int round = 1; round < 10; ++round)
            for (const QString& t : titles) switchTo(shell.view, t, shell.canvas);
        const qint64 afterTen = residentBytes();
        state.counters["rss_after_1_round_MiB"] = double(afterOne) / (1 << 20);
        state.counters["rss_after_10_rounds_MiB"] = double(afterTen) / (1 << 20);
        state.counters["growth_KiB"] = double(afterTen - afterOne) / 1024;
        state.counters["pages"] = titles.size();
    }
}
BENCHMARK(BM_DashboardResidentMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
