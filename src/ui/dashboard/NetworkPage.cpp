/*
 * Builds the dashboard's Network page: two rate cards, a keyed list of connection rows and a tips
 * box, all redrawn through one coalesced refresh that follows the stats provider's download,
 * upload and connection-list signals. evaluate() rewrites the cards and syncs the rows keyed by
 * list position, and setRecord skips a row whose record and pid are unchanged. The page asks the
 * provider to sample connections only while it is shown, and withdraws that request on hide and on
 * destruction. A row's kill button emits its record, and the page hands it to
 * killListedConnection, which checks the pid again before the provider is asked to kill anything.
 */
#include "ui/dashboard/NetworkPage.h"

#include <QCoreApplication>

#include "core/console_line.h"
#include "platform/process_name_lookup.h"
#include "services/SystemStatsProvider.h"
#include "services/ThemeManager.h"
#include "ui/dashboard/DashboardCards.h"
#include "ui/dashboard/DashboardContext.h"
#include "ui/dashboard/dashboard_pages.h"
#include "ui/dashboard/monitor_page_parts.h"
#include "ui/dashboard/monitor_rules.h"

namespace vigil {

using namespace kit;
using MonitorParts::text;

namespace {

// Built once on first call as a function-local static and returned by reference, so every caller
// gets the same list.
const QStringList& networkTips() {
    static const QStringList tips = {
        QStringLiteral("❌ Kill Connection: Click the red (X) icon next to a process. This drops the socket connection "
                       "and terminates the parent application with Unix SIGKILL (`-9`)."),
        QStringLiteral("🛡️ Privacy Audit: Outbound tracking connections are flagged with warning icons. Drop them to "
                       "immediately block silent backend data collection."),
    };
    return tips;
}

}  // namespace

// The checks run in order: the pid string must yield a value from plainPid, mayActOn must accept
// it against ownPid, and the pid must still carry the listed process name. Any failure logs a
// console line and returns false without calling the provider. For example, a record pid of "12a"
// yields no value and logs "Refused to kill connection PID 12a".
bool killListedConnection(SystemStatsProvider& stats, const ActiveConnection& record, qint64 ownPid) {
    const std::optional<qint32> pid = MonitorRules::plainPid(record.pid);
    if (!pid || !MonitorRules::mayActOn(*pid, ownPid)) {
        consoleLine(QStringLiteral("Refused to kill connection PID ") + record.pid);
        return false;
    }
    // This catches a pid that has been reused by another process since the list was sampled.
    if (!ProcessNameLookup::shared().pidHasName(*pid, record.processName)) {
        consoleLine(QStringLiteral("Refused to kill connection PID %1: it no longer belongs to ").arg(*pid) +
                    record.processName);
        return false;
    }
    // The provider receives the pid re-formatted from the parsed integer, not the record's raw
    // string.
    stats.killConnectionProcess(QString::number(*pid));
    return true;
}

// ---- ConnectionRow

ConnectionRow::ConnectionRow(QWidget* parent) : RoundedRect(withOpacity(white(), 0.04), 8, parent) {
    auto* row = hstack(kDefaultSpacing, insetsAll(10));
    m_icon = new SymbolView(QStringLiteral("globe"), textStyleSpec(TextStyle::Title3).pixelSize, blue());
    row->addWidget(m_icon, 0, Qt::AlignVCenter);
    auto* col = vstack(2);
    m_remote = new Text(QString(), systemFont(13, QFont::DemiBold, FontDesign::Monospaced), white());
    MonitorParts::tag(m_remote, MonitorParts::Role::White);
    m_remote->setElideMode(Qt::ElideRight);
    col->addWidget(m_remote);
    auto* line = hstack(6);
    QFont badgeFont = kit::font(TextStyle::Caption);
    badgeFont.setWeight(QFont::Bold);
    m_badge = new Pill(QString(), badgeFont, secondaryLabel(), withOpacity(white(), 0.1), QMargins(4, 1, 4, 1), 4);
    MonitorParts::tag(m_badge->label(), MonitorParts::Role::Secondary);
    m_badge->setElideMode(Qt::ElideRight);  // the process name and pid come from lsof
    line->addWidget(m_badge, 0, Qt::AlignVCenter);
    m_pid = new Text(QString(), systemFont(10, QFont::Normal, FontDesign::Monospaced), secondaryLabel());
    MonitorParts::tag(m_pid, MonitorParts::Role::Secondary);
    m_pid->setElideMode(Qt::ElideRight);
    line->addWidget(m_pid, 0, Qt::AlignVCenter);
    line->addStretch(1);
    col->addLayout(line);
    row->addLayout(col, 1);
    auto* tail = hstack(12);
    m_status = text(QString(), TextStyle::Caption, MonitorParts::Role::Secondary, true);
    tail->addWidget(m_status, 0, Qt::AlignVCenter);
    m_kill = new PlainButton;
    m_kill->setSymbol(QStringLiteral("xmark.circle.fill"), 14, red());
    setHelp(m_kill, QStringLiteral("Instantly terminate process (kill -9) to drop this connection"));
    tail->addWidget(m_kill, 0, Qt::AlignVCenter);
    row->addLayout(tail);
    setLayout(row);
    // The lambda reads m_record when the click happens, so a row that has been reused for another
    // connection emits the newer record.
    connect(m_kill, &QAbstractButton::clicked, this, [this] { emit killRequested(m_record); });
}

void ConnectionRow::setRecord(const ActiveConnection& r, qint64 ownPid) {
    // m_first forces the first call through even when r equals the default-constructed record and
    // ownPid matches the initial 0.
    if (!m_first && r == m_record && ownPid == m_ownPid) return;
    m_first = false;
    m_ownPid = ownPid;
    m_record = r;
    // A tracker remote switches both the symbol and its colour, and the next untracked record
    // switches them back.
    const bool tracker = MonitorRules::isTrackerRemote(r.remote);
    m_icon->setSymbolName(tracker ? QStringLiteral("eye.trianglebadge.exclamationmark") : QStringLiteral("globe"));
    m_icon->setColor(tracker ? red() : blue());
    m_remote->setText(r.remote);
    m_badge->setText(r.processName);
    m_pid->setText(QStringLiteral("PID: ") + r.pid);
    m_status->setText(r.status);
    // Only "ESTABLISHED" drops the role tag and is set to fixed green. Every other status is
    // retagged Secondary on each call, so a row that leaves ESTABLISHED does not keep the green.
    if (r.status == QLatin1String("ESTABLISHED")) {
        MonitorParts::tag(m_status, std::nullopt);
        m_status->setColor(green());
    } else {
        MonitorParts::tag(m_status, MonitorParts::Role::Secondary);
    }
    // This is re-evaluated on every accepted call, including one where only ownPid changed.
    m_kill->setVisible(MonitorRules::offersKill(r.pid, ownPid));
}

// ---- NetworkPage

NetworkPage::NetworkPage(DashboardContext& ctx, QWidget* parent)
    : QWidget(parent), m_stats(ctx.statsProvider), m_ownPid(QCoreApplication::applicationPid()) {
    setObjectName(QStringLiteral("networkPage"));
    setAttribute(Qt::WA_TranslucentBackground);
    auto* page = vstack(20, insetsAll(kDefaultPadding));
    setLayout(page);

    auto* rates = hstack(20);
    m_download = new NetworkCard(QStringLiteral("Download"), QString(), QStringLiteral("arrow.down.circle.fill"), green());
    m_upload = new NetworkCard(QStringLiteral("Upload"), QString(), QStringLiteral("arrow.up.circle.fill"), blue());
    rates->addWidget(m_download, 1);
    rates->addWidget(m_upload, 1);
    page->addLayout(rates);

    auto* section = vstack(12);
    section->addWidget(text(QStringLiteral("Active Connections & Privacy"), TextStyle::Headline, MonitorParts::Role::White));
    section->addWidget(text(QStringLiteral("Real-time outbound internet/intranet connections with direct host process "
                                           "tracking. Terminating a connection stops its background network resource "
                                           "drain immediately."),
                            TextStyle::Caption, MonitorParts::Role::Secondary, false, true));
    section->addSpacing(5);
    m_rows = new KeyedRows(12);
    section->addWidget(m_rows);
    page->addLayout(section);

    page->addSpacing(10);
    m_tips = MonitorParts::tipsBox(QStringLiteral("Active Network Optimization Tips"), networkTips());
    page->addWidget(m_tips);
    page->addStretch(1);

    // Falls back to the shared ThemeManager when the context carries none.
    MonitorParts::followScheme(this, ctx.themeManager ? ctx.themeManager : &ThemeManager::shared());
    // The three provider signals below all funnel into this one refresh, so a burst of them yields
    // a coalesced evaluate().
    m_refresh = new CoalescedRefresh(this, [this] { evaluate(); });
    m_refresh->follow(m_stats.data(), &SystemStatsProvider::networkDownloadChanged);
    m_refresh->follow(m_stats.data(), &SystemStatsProvider::networkUploadChanged);
    m_refresh->follow(m_stats.data(), &SystemStatsProvider::activeConnectionsChanged);
    // Fills the cards and rows immediately instead of waiting for the first signal.
    refresh();
}

// Withdraws a standing sampling request so it does not outlive the page.
NetworkPage::~NetworkPage() { wantConnections(false); }

void NetworkPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    wantConnections(true);
}

void NetworkPage::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    wantConnections(false);
}

void NetworkPage::wantConnections(bool want) {
    // Keeps requests to the provider paired: repeated shows or hides send nothing new. Once the
    // provider is gone, the flag is left as it was and nothing is sent.
    if (want == m_wantsConnections || !m_stats) return;
    m_wantsConnections = want;
    m_stats->wantConnections(want);
}

void NetworkPage::setOwnPid(qint64 pid) {
    m_ownPid = pid;
    // Re-evaluates at once because each row's kill-button visibility depends on the pid.
    m_refresh->now();
}

void NetworkPage::refresh() { m_refresh->now(); }

QList<ConnectionRow*> NetworkPage::connectionRows() const {
    QList<ConnectionRow*> out;
    // Relies on evaluate's factory, which puts only ConnectionRow widgets into m_rows.
    for (QWidget* w : m_rows->rows()) out << static_cast<ConnectionRow*>(w);
    return out;
}

void NetworkPage::evaluate() {
    if (!m_stats) return;
    const SystemStatsProvider& s = *m_stats;
    // Both rates are shown with one decimal, for example 12.345 becomes "12.3 KB/s".
    m_download->setValue(format("%.1f KB/s", s.networkDownload()));
    m_upload->setValue(format("%.1f KB/s", s.networkUpload()));
    const QList<ActiveConnection>& list = s.activeConnections();
    QList<qint64> keys;
    // The keys are positions 0..n-1, not connection identities. The update lambda therefore gives
    // a row whatever record now sits at its index, and setRecord's equality check keeps unchanged
    // positions cheap.
    for (int i = 0; i < list.size(); ++i) keys << i;
    m_rows->sync(
        keys,
        [&](int i) -> QWidget* {
            // Runs only for keys that have no row yet. The row is coloured for the page's current
            // scheme before it is returned.
            auto* row = new ConnectionRow;
            row->setRecord(list[i], m_ownPid);
            MonitorParts::recolor(row, colorScheme(this));
            connect(row, &ConnectionRow::killRequested, this, [this](const ActiveConnection& record) {
                // Reads m_ownPid at click time and checks the provider pointer, because the
                // provider may have been destroyed since the row was made.
                if (m_stats) killListedConnection(*m_stats, record, m_ownPid);
            });
            return row;
        },
        [&](QWidget* w, int i) { static_cast<ConnectionRow*>(w)->setRecord(list[i], m_ownPid); });
}

QWidget* makeNetworkPage(DashboardContext& ctx) { return new NetworkPage(ctx); }

}  // namespace vigil
