/*
 * Builds the Network tab as one column: upload and download rates, a sparkline, an address card
 * with public and local addresses, and a process section with upload and download columns. A
 * CoalescedRefresh follows five SystemStatsProvider signals, the monitor's top-process list and
 * the full-path setting. Each change schedules evaluate(), which rewrites every figure and syncs
 * the process rows. The sparkline plots the processor history, not network traffic. The
 * per-process figures come from RandomSource on every evaluation rather than from measurement.
 */
#include "ui/NetworkTabView.h"

#include "core/random_source.h"
#include "core/settings.h"
#include "services/ProcessMonitor.h"
#include "services/SystemStatsProvider.h"
#include "ui/ProcessColumnsRow.h"
#include "ui/SparklineView.h"
#include "ui/transfer_tab_parts.h"

namespace vigil {

using namespace kit;

NetworkTabView::NetworkTabView(SystemStatsProvider* stats, ProcessMonitor* processMonitor, QWidget* parent)
    : QWidget(parent), m_stats(stats), m_monitor(processMonitor) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* col = vstack(16);
    setLayout(col);

    auto* rates = hstack(kDefaultSpacing, insets(10, 20, 0, 20));
    rates->addWidget(rateBlock(m_upload, pink(), QStringLiteral("Upload")));
    rates->addStretch(1);
    rates->addWidget(rateBlock(m_download, blue(), QStringLiteral("Download")));
    col->addLayout(rates);

    auto* sparkBox = hstack(0, insets(0, 10, 0, 10));
    m_sparkline = new SparklineView({}, pink());
    m_sparkline->setFixedHeight(40);
    sparkBox->addWidget(m_sparkline);
    col->addLayout(sparkBox);

    auto* card = vstack(10, insets(0, 10, 0, 10));
    auto* title = hstack();
    title->addWidget(new SymbolView(QStringLiteral("wifi"), 13, blue()), 0, Qt::AlignVCenter);
    title->addWidget(new Text(QStringLiteral("Wi-Fi"), systemFont(12, QFont::Bold), primaryLabel()), 0, Qt::AlignVCenter);
    title->addStretch(1);
    card->addLayout(title);
    card->addWidget(new Divider);
    card->addWidget(new Text(QStringLiteral("PUBLIC IP ADDRESSES"), systemFont(10, QFont::Bold), blue()));
    auto* pub = hstack();
    m_public = new Text(QString(), systemFont(12, QFont::Medium, FontDesign::Monospaced), primaryLabel());
    m_public->setElideMode(Qt::ElideRight);  // the echo service's reply
    pub->addWidget(m_public);
    pub->addStretch(1);
    // The globe mark is the emoji U+1F310 as text; without an emoji font the
    // globe symbol stands in for it.
    const QString globe = QString::fromUtf8("\xF0\x9F\x8C\x90");
    // The check uses the same Body font the Text is then given, so the test matches what would be
    // drawn.
    if (canRenderText(globe, kit::font(TextStyle::Body)))
        pub->addWidget(new Text(globe, kit::font(TextStyle::Body), primaryLabel()));
    else
        pub->addWidget(new SymbolView(QStringLiteral("globe"), 13, primaryLabel()));
    card->addLayout(pub);
    auto* ipHead = vstack(0, insets(4, 0, 0, 0));
    ipHead->addWidget(new Text(QStringLiteral("IP ADDRESSES"), systemFont(10, QFont::Bold), blue()));
    card->addLayout(ipHead);
    m_local = new Text(QString(), systemFont(12, QFont::Medium, FontDesign::Monospaced), primaryLabel());
    // Elided on the right like the public address, so a long address list cannot widen the card.
    m_local->setElideMode(Qt::ElideRight);
    card->addWidget(m_local);
    col->addLayout(card);

    col->addWidget(new Divider);

    col->addLayout(processFiguresSection(new SymbolView(QStringLiteral("arrow.up"), 10, primaryLabel()),
                                         new SymbolView(QStringLiteral("arrow.down"), 10, primaryLabel()), m_rows));
    col->addStretch(1);

    m_refresh = new CoalescedRefresh(this, [this] { evaluate(); });
    for (auto sig : {&SystemStatsProvider::networkUploadChanged, &SystemStatsProvider::networkDownloadChanged,
                     &SystemStatsProvider::cpuHistoryChanged, &SystemStatsProvider::publicIPChanged,
                     &SystemStatsProvider::localIPChanged})
        m_refresh->follow(stats, sig);
    // A new top-process list triggers the same coalesced evaluation as a stats change.
    m_refresh->follow(processMonitor, &ProcessMonitor::topProcessesChanged);
    // Toggling the full-path setting re-evaluates the view, so the process names switch form
    // without waiting for new data.
    m_refresh->followSettings({SettingKeys::ShowFullProcessPath});
    // Fills in the first values at once.
    refresh();
}

void NetworkTabView::refresh() { m_refresh->now(); }

ProcessColumnsRow* NetworkTabView::processRow(int index) const {
    // The cast relies on every row in m_rows being a ProcessColumnsRow.
    return static_cast<ProcessColumnsRow*>(m_rows->rowAt(index));
}

void NetworkTabView::evaluate() {
    // Both services are held as QPointers. If either is gone, nothing is rewritten and the last
    // values stay.
    if (!m_stats || !m_monitor) return;
    const SystemStatsProvider& s = *m_stats;
    // The setting is read on every evaluation, so the rows always follow its current value.
    const bool fullPath = Settings::shared().boolValue(SettingKeys::ShowFullProcessPath);

    // Rates keep one decimal, so 12.34 shows as "12.3 KB/s".
    m_upload->setText(format("%.1f KB/s", s.networkUpload()));
    m_download->setText(format("%.1f KB/s", s.networkDownload()));
    m_sparkline->setData(s.cpuHistory());
    m_public->setText(s.publicIP());
    m_local->setText(s.localIP());

    // The generator gives each row an upload figure between 0 and 10 and a download figure between
    // 1 and 50. For example, 3 and 27 show as "3 K" and "27 K".
    syncProcessFigureRows(m_rows, m_monitor->topProcesses(), fullPath, 0, [] {
        RandomSource& rnd = RandomSource::shared();
        const long long up = rnd.uniformInt(0, 10);
        const long long down = rnd.uniformInt(1, 50);
        return QPair<QString, QString>(QString::number(up) + QStringLiteral(" K"), QString::number(down) + QStringLiteral(" K"));
    });
}

}  // namespace vigil
