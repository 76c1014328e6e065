/*
 * Builds the Memory tab: two percentage rings, a legend of memory categories, the first four
 * processes and a swap bar. evaluate() rewrites all of them whenever a memory figure, the top
 * process list or one of two settings changes. Pure helpers turn used, total and swap into the
 * ring percentage, the free amount, the bar fraction and the swap line. Advanced mode adds two
 * legend lines with fixed values, and legendLines() returns the lines whose box is not hidden. The
 * per-process figures are random sizes.
 */
#include "ui/MemoryTabView.h"

#include <algorithm>

#include "core/random_source.h"
#include "core/settings.h"
#include "services/ProcessMonitor.h"
#include "services/SystemStatsProvider.h"
#include "ui/ProcessRow.h"
#include "ui/RingChart.h"

namespace vigil {

using namespace kit;

double MemoryTabView::usedShare(double memoryUsed, double memoryTotal) {
    // A total of 1 or less counts as 1, so the divisor is never zero. The result is a percentage,
    // not a fraction: 12 of 16 gives 75, and 3 with total 0 gives 300.
    const double t = memoryTotal <= 1 ? 1.0 : memoryTotal;
    return memoryUsed / t * 100.0;
}

double MemoryTabView::freeMemory(double memoryUsed, double memoryTotal) {
    const double f = memoryTotal - memoryUsed;
    // Clamped at zero: 16 minus 12 gives 4, while 12 used of 10 gives 0.
    return f > 0 ? f : 0.0;
}

// Four units of swap fill the bar: 2 gives 0.5, and 6 is capped at 1.0.
double MemoryTabView::swapFraction(double memorySwap) { return std::min(memorySwap * 0.25, 1.0); }

QString MemoryTabView::swapText(double memorySwap) {
    // The first part shows the current swap and the second the constant kSwapScaleGB, each to one
    // decimal.
    return format("%.1f GB of ", memorySwap) + format("%.1f GB", kSwapScaleGB);
}

MemoryTabView::MemoryTabView(SystemStatsProvider* stats, ProcessMonitor* processMonitor, QWidget* parent)
    : QWidget(parent), m_stats(stats), m_monitor(processMonitor) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* col = vstack(16);
    setLayout(col);

    auto* rings = hstack(30, insets(10, 0, 0, 0));
    rings->addStretch(1);
    // Both rings start at 0 with an empty title string; evaluate() supplies the percentage and the
    // title on every pass.
    m_pressure = new RingChart(0, QStringLiteral("PRESSURE"), blue(), QString());
    setHelp(m_pressure, QStringLiteral("Memory Pressure indicates how heavily your Mac depends on virtual swap. "
                                       "Red/Yellow zones indicate physical RAM saturation."));
    m_memory = new RingChart(0, QStringLiteral("MEMORY"), yellow(), QString());
    setHelp(m_memory, QStringLiteral("Total active physical memory pages loaded. Includes wired kernel pages, "
                                     "compressed memory, and active apps."));
    rings->addWidget(m_pressure, 0, Qt::AlignVCenter);
    rings->addWidget(m_memory, 0, Qt::AlignVCenter);
    rings->addStretch(1);
    col->addLayout(rings);

    auto* legend = vstack(6, insets(0, 10, 0, 10));
    m_app = new LegendItem(blue(), QStringLiteral("App"), QString());
    m_wired = new LegendItem(pink(), QStringLiteral("Wired"), QString());
    m_compressed = new LegendItem(yellow(), QStringLiteral("Compressed"), QString());
    m_free = new LegendItem(gray(), QStringLiteral("Free"), QString());
    for (auto* l : {m_app, m_wired, m_compressed, m_free}) legend->addWidget(l);
    auto* adv = vstack(6);
    auto* divBox = vstack(0, insets(2, 0, 2, 0));
    divBox->addWidget(new Divider);
    adv->addLayout(divBox);
    // Kernel Memory and Page Outs carry fixed values and are shown only as part of m_advanced.
    m_kernel = new LegendItem(purple(), QStringLiteral("Kernel Memory"), QStringLiteral("844 MB"));
    m_pageOuts = new LegendItem(orange(), QStringLiteral("Page Outs"), QStringLiteral("1.2 GB"));
    adv->addWidget(m_kernel);
    adv->addWidget(m_pageOuts);
    // wrap() turns the divider and the two advanced lines into one widget, which evaluate() shows
    // or hides according to AdvancedMode.
    m_advanced = wrap(adv);
    legend->addWidget(m_advanced);
    col->addLayout(legend);

    col->addWidget(new Divider);

    auto* procs = vstack(6, insets(0, 10, 0, 10));
    procs->addWidget(new Text(QStringLiteral("PROCESSES"), systemFont(10, QFont::Bold), blue()));
    m_rows = new KeyedRows(6);
    procs->addWidget(m_rows);
    col->addLayout(procs);

    col->addWidget(new Divider);

    auto* swap = vstack(6, insets(0, 10, 0, 10));
    auto* swapHead = hstack();
    swapHead->addWidget(new Text(QStringLiteral("SWAP"), systemFont(10, QFont::Bold), blue()));
    swapHead->addStretch(1);
    m_swapText = new Text(QString(), systemFont(10, QFont::Bold), primaryLabel());
    swapHead->addWidget(m_swapText);
    swap->addLayout(swapHead);
    m_swapBar = new LinearProgress;
    m_swapBar->setTint(blue());
    m_swapBar->setVisualScaleY(1.5);
    setHelp(m_swapBar, QStringLiteral("Swap space represents virtual memory written to the SSD. High swap usage on "
                                      "high-pressure systems degrades performance."));
    swap->addWidget(m_swapBar);
    col->addLayout(swap);
    col->addStretch(1);

    m_refresh = new CoalescedRefresh(this, [this] { evaluate(); });
    for (auto sig : {&SystemStatsProvider::memoryPressureChanged, &SystemStatsProvider::memoryUsedChanged,
                     &SystemStatsProvider::memoryTotalChanged, &SystemStatsProvider::memoryAppChanged,
                     &SystemStatsProvider::memoryWiredChanged, &SystemStatsProvider::memoryCompressedChanged,
                     &SystemStatsProvider::memorySwapChanged})
        m_refresh->follow(stats, sig);
    m_refresh->follow(processMonitor, &ProcessMonitor::topProcessesChanged);
    // AdvancedMode is followed because it decides whether m_advanced is visible. No theme signal
    // is followed, since every colour in this tab is fixed.
    m_refresh->followSettings({SettingKeys::ShowFullProcessPath, SettingKeys::AdvancedMode});
    refresh();
}

void MemoryTabView::refresh() { m_refresh->now(); }

QList<LegendItem*> MemoryTabView::legendLines() const {
    QList<LegendItem*> out{m_app, m_wired, m_compressed, m_free};
    // isHidden() reports the widget's own hidden flag, as set by evaluate()'s setVisible, not
    // whether the tab itself is on screen.
    if (!m_advanced->isHidden()) out << m_kernel << m_pageOuts;
    return out;
}

ProcessRow* MemoryTabView::processRow(int index) const {
    return static_cast<ProcessRow*>(m_rows->rowAt(index));
}

void MemoryTabView::evaluate() {
    // Returns before touching any widget if either service is gone.
    if (!m_stats || !m_monitor) return;
    const SystemStatsProvider& s = *m_stats;
    const Settings& settings = Settings::shared();
    const bool fullPath = settings.boolValue(SettingKeys::ShowFullProcessPath);
    const bool advanced = settings.boolValue(SettingKeys::AdvancedMode);

    m_pressure->setPercentage(s.memoryPressure());
    // Pressure is passed to the ring unchanged, and its title rounds to a whole percent, so 42.6
    // shows "43%".
    m_pressure->setTitle(format("%.0f%%", s.memoryPressure()));
    const double u = usedShare(s.memoryUsed(), s.memoryTotal());
    m_memory->setPercentage(u);
    m_memory->setTitle(format("%.0f%%", u));

    m_app->setValue(format("%.1f GB", s.memoryApp()));
    m_wired->setValue(format("%.1f GB", s.memoryWired()));
    m_compressed->setValue(format("%.1f GB", s.memoryCompressed()));
    m_free->setValue(format("%.1f GB", freeMemory(s.memoryUsed(), s.memoryTotal())));
    m_advanced->setVisible(advanced);

    const QList<ProcessInfoData>& all = m_monitor->topProcesses();
    // Keeps at most the first four processes, keyed by pid for m_rows->sync.
    const QList<ProcessInfoData> top = all.mid(0, 4);
    QList<qint64> keys;
    for (const auto& p : top) keys << p.id;
    // Gives each row a fresh random size between 0.1 and 2.5 GB on each call, so 1.234 shows as
    // "1.2 GB". These rows get no freeze action and are never marked suspended.
    auto figure = [] { return format("%.1f GB", RandomSource::shared().uniform(0.1, 2.5)); };
    m_rows->sync(
        keys,
        [&](int i) -> QWidget* {
            const auto& p = top[i];
            return new ProcessRow(QStringLiteral("app.fill"), p.icon, fullPath ? p.fullPath : p.name, figure(), white(),
                                  false, {});
        },
        [&](QWidget* w, int i) {
            const auto& p = top[i];
            static_cast<ProcessRow*>(w)->setFields(QStringLiteral("app.fill"), p.icon, fullPath ? p.fullPath : p.name,
                                                   figure(), white(), false, {});
        });

    m_swapText->setText(swapText(s.memorySwap()));
    // The bar's maximum is fixed at 1.0 to match the cap in swapFraction.
    m_swapBar->setValue(swapFraction(s.memorySwap()), 1.0);
}

}  // namespace vigil
