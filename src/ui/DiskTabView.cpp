/*
 * Builds the Disk tab and re-evaluates it whenever disk usage, capacity, the read or write rate,
 * the top process list or the path setting changes. Pure helpers turn used and total into the ring
 * fraction, its percentage and the free-space line. evaluate() writes those together with the two
 * rates, each shown twice. The process rows come from the shared transfer-tab helpers, with
 * per-process figures drawn at random.
 */
#include "ui/DiskTabView.h"

#include <algorithm>

#include "core/random_source.h"
#include "core/settings.h"
#include "services/ProcessMonitor.h"
#include "services/SystemStatsProvider.h"
#include "ui/ProcessColumnsRow.h"
#include "ui/transfer_tab_parts.h"

namespace vigil {

using namespace kit;

// Dividing by at least 1.0 keeps the divisor non-zero. Used 250 of 500 gives 0.5, and used 3 with
// total 0 gives 3.0, which is not clamped.
double DiskTabView::usedShare(double diskUsed, double diskTotal) { return diskUsed / std::max(diskTotal, 1.0); }

// Scales usedShare to a percentage before turning it into text, so 250 of 500 gives 50.
QString DiskTabView::ringNumberText(double diskUsed, double diskTotal) {
    // Truncated toward zero; a share that is not a finite number shows "--".
    return wholeNumberText(usedShare(diskUsed, diskTotal) * 100.0);
}

// There is no clamping. Used 250 of 500 reads "250.0 GB available", and used above total gives a
// negative figure.
QString DiskTabView::availableText(double diskUsed, double diskTotal) {
    return format("%.1f GB available", diskTotal - diskUsed);
}

DiskTabView::DiskTabView(SystemStatsProvider* stats, ProcessMonitor* processMonitor, QWidget* parent)
    : QWidget(parent), m_stats(stats), m_monitor(processMonitor) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* col = vstack(16);
    setLayout(col);

    auto* header = hstack(kDefaultSpacing, insets(10, 10, 0, 10));
    m_ring = new RingView(40, 4);
    // The ring colours are fixed here, since this view follows no theme signal.
    m_ring->setTrackColor(withOpacity(blue(), 0.3));
    m_ring->setArcColor(blue());
    m_ringNumber = new Text(QString(), systemFont(14, QFont::Bold), primaryLabel());
    m_ring->centerStack()->addWidget(m_ringNumber, 0, Qt::AlignCenter);
    setHelp(m_ring, QStringLiteral("Shows current SSD utilization of Macintosh HD. High disk saturation degrades "
                                   "virtual swap speeds."));
    header->addWidget(m_ring, 0, Qt::AlignVCenter);
    auto* names = vstack(kDefaultSpacing);
    names->addWidget(new Text(QStringLiteral("Macintosh HD"), systemFont(14, QFont::DemiBold), primaryLabel()));
    m_available = new Text(QString(), systemFont(12, QFont::Medium), primaryLabel());
    names->addWidget(m_available);
    header->addLayout(names);
    header->addStretch(1);
    auto* dots = vstack(4);
    dots->addWidget(new Dot(pink(), 6), 0, Qt::AlignHCenter);
    dots->addWidget(new Dot(blue(), 6), 0, Qt::AlignHCenter);
    header->addLayout(dots);
    col->addLayout(header);

    auto* rates = hstack(kDefaultSpacing, insets(0, 20, 0, 20));
    // rateBlock is given m_read and m_write to fill in, and evaluate() later writes both, so they
    // must be set by the time refresh() first runs.
    rates->addWidget(rateBlock(m_read, pink(), QStringLiteral("Read"),
                               QStringLiteral("Real-time sequential disk read transfer rate. Spikes indicate compiler "
                                              "asset loading or starting container images.")));
    rates->addStretch(1);
    rates->addWidget(rateBlock(m_write, blue(), QStringLiteral("Write"),
                               QStringLiteral("Real-time sequential disk write transfer rate. Spikes indicate "
                                              "compilation build writes or cache updates.")));
    col->addLayout(rates);

    auto* bandBox = hstack(0, insets(0, 10, 0, 10));
    // A fixed pink band 40 pixels high; nothing in evaluate() changes it.
    auto* band = new RoundedRect(withOpacity(pink(), 0.5), 0);
    band->setFixedHeight(40);
    bandBox->addWidget(band);
    col->addLayout(bandBox);

    auto* line = hstack(kDefaultSpacing, insets(0, 10, 0, 10));
    m_rateLine = new Text(QString(), systemFont(12, QFont::Medium), primaryLabel());
    m_writeLine = new Text(QString(), systemFont(12, QFont::Medium), primaryLabel());
    line->addWidget(m_rateLine);
    line->addStretch(1);
    line->addWidget(m_writeLine);
    col->addLayout(line);

    col->addWidget(new Divider);

    // Each column head is 30 pixels wide and right-aligned, so both letters line up on their right
    // edge.
    const auto columnHead = [](const char* letter) {
        auto* t = new Text(QString::fromLatin1(letter), systemFont(10, QFont::Bold), primaryLabel());
        t->setFixedWidth(30);
        t->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        return t;
    };
    // processFiguresSection receives m_rows, which evaluate() later passes to
    // syncProcessFigureRows.
    col->addLayout(processFiguresSection(columnHead("R"), columnHead("W"), m_rows));
    col->addStretch(1);

    m_refresh = new CoalescedRefresh(this, [this] { evaluate(); });
    for (auto sig : {&SystemStatsProvider::diskUsedChanged, &SystemStatsProvider::diskTotalChanged,
                     &SystemStatsProvider::diskReadChanged, &SystemStatsProvider::diskWriteChanged})
        m_refresh->follow(stats, sig);
    m_refresh->follow(processMonitor, &ProcessMonitor::topProcessesChanged);
    m_refresh->followSettings({SettingKeys::ShowFullProcessPath});
    // The first evaluation fills the labels before any signal arrives.
    refresh();
}

void DiskTabView::refresh() { m_refresh->now(); }

ProcessColumnsRow* DiskTabView::processRow(int index) const {
    return static_cast<ProcessColumnsRow*>(m_rows->rowAt(index));
}

void DiskTabView::evaluate() {
    // Returns before touching any widget if either service is gone.
    if (!m_stats || !m_monitor) return;
    const SystemStatsProvider& s = *m_stats;
    const bool fullPath = Settings::shared().boolValue(SettingKeys::ShowFullProcessPath);

    m_ring->setFraction(usedShare(s.diskUsed(), s.diskTotal()));
    m_ringNumber->setText(ringNumberText(s.diskUsed(), s.diskTotal()));
    m_available->setText(availableText(s.diskUsed(), s.diskTotal()));
    // Both rates are written twice, once under each block and once in the line below the band, all
    // to one decimal.
    m_read->setText(format("%.1f MB/s", s.diskRead()));
    m_write->setText(format("%.1f MB/s", s.diskWrite()));
    m_rateLine->setText(format("Read %.1f MB/s", s.diskRead()));
    m_writeLine->setText(format("Write %.1f MB/s", s.diskWrite()));

    // Each call of the lambda draws a read figure in 1..50 with an M suffix and a write figure in
    // 1..200 with a K suffix. For example, 12 and 140 give "12M" and "140K". Neither figure comes
    // from the process data.
    syncProcessFigureRows(m_rows, m_monitor->topProcesses(), fullPath, 30, [] {
        RandomSource& rnd = RandomSource::shared();
        const long long r = rnd.uniformInt(1, 50);
        const long long wr = rnd.uniformInt(1, 200);
        return QPair<QString, QString>(QString::number(r) + QLatin1Char('M'), QString::number(wr) + QLatin1Char('K'));
    });
}

}  // namespace vigil
