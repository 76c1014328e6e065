/*
 * Builds the History dashboard page. It has a row showing the newest DVR snapshot's time and CPU
 * load, a CSV export button that reveals the written file, an AI health-report block and a tips
 * box. `HistoryPage::evaluate` reruns through a coalesced refresh whenever the process monitor's
 * snapshot list changes, and hides the row when there is nothing to show. `AIHealthReportView` has
 * three mutually exclusive states (button, progress, report), chosen in `apply` from
 * `m_generating` and `m_report`. `generate` moves the view into progress, and the service callback
 * moves it into report. Theme changes recolour only the report block's fill and button, through
 * `applyTheme`.
 */
#include "ui/dashboard/HistoryPage.h"

#include "platform/desktop_services.h"
#include "services/AIService.h"
#include "services/ProcessMonitor.h"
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

// Built on the first call and shared by reference afterwards.
const QStringList& historyTips() {
    static const QStringList tips = {
        QStringLiteral("⏱️ DVR scrubbing: Use Time Machine to scrub back and inspect process behaviors during resource "
                       "anomalies."),
        QStringLiteral("📊 Offline Analysis: Export high-resolution CSV files to review processor, thermal, memory, and "
                       "energy metrics over time."),
    };
    return tips;
}

}  // namespace

// ---- AIHealthReportView

AIHealthReportView::AIHealthReportView(SystemStatsProvider* stats, ThemeManager* theme, QWidget* parent)
    : RoundedRect(QColor(), 12, parent), m_stats(stats), m_theme(theme) {
    setObjectName(QStringLiteral("healthReport"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* col = vstack(10, insetsAll(kDefaultPadding));
    // The button is the only way to start a report. `apply` hides it once a report exists.
    m_button = new FilledButton(QStringLiteral("Generate Daily Health Report"), FilledButton::Style::Prominent);
    col->addWidget(m_button, 0, Qt::AlignLeft);

    auto* progress = vstack(kDefaultSpacing);
    m_spinner = new Spinner;
    m_spinner->setFixedSize(32, 32);
    m_progressLabel = text(QStringLiteral("Analyzing system telemetry..."), TextStyle::Body, MonitorParts::Role::Primary);
    progress->addWidget(m_spinner, 0, Qt::AlignLeft);
    progress->addWidget(m_progressLabel, 0, Qt::AlignLeft);
    // The spinner and label are wrapped in one widget so that a single `setVisible` shows or hides
    // both.
    m_progress = wrap(progress);
    col->addWidget(m_progress);

    // White on every theme.
    m_reportText = text(QString(), TextStyle::Body, white(), false, true);
    col->addWidget(m_reportText);
    setLayout(col);

    connect(m_button, &QAbstractButton::clicked, this, &AIHealthReportView::generate);
    // Without a theme manager there is no recolouring. `applyTheme` then falls back to blue and
    // the Standard theme.
    if (m_theme) connect(m_theme, &ThemeManager::currentThemeChanged, this, &AIHealthReportView::applyTheme);
    applyTheme();
    // The theme is applied before the first `apply`. The view starts with only the button shown,
    // since it is not generating and has no report.
    apply();
}

void AIHealthReportView::applyTheme() {
    const QColor accent = m_theme ? m_theme->currentTheme().accentColor() : blue();
    // The block's fill is the accent at 10% opacity, so it follows theme changes along with the
    // button.
    setFill(withOpacity(accent, 0.1));
    m_button->setTint(accent);
    const AppTheme theme = m_theme ? m_theme->currentTheme() : AppTheme(AppTheme::Standard);
    // The button label starts as white, and `readableForeground` adjusts it against the accent
    // fill and the theme's content background.
    m_button->setTextColor(readableForeground(white(), accent, theme.contentBackground()));
}

void AIHealthReportView::generate() {
    // A press while a report is being written, or with no provider, is ignored. This keeps at most
    // one request in flight.
    if (m_generating || !m_stats) return;
    m_generating = true;
    // Shows the progress and hides the button before the request starts, so the wait is visible at
    // once.
    apply();
    // The figures of this moment, not those of the answer's.
    const SystemStatsProvider& s = *m_stats;
    // The callback checks `self` before touching any member, so a late answer arriving after the
    // view is destroyed does nothing.
    QPointer<AIHealthReportView> self = this;
    AIService::shared().generateHealthReport(s.cpuUsage(), s.socTemperature(), s.memoryPressure(),
                                             s.batteryPercentage(), this, [self](QString report) {
                                                 if (!self) return;
                                                 // Once `m_report` holds a value, `apply` keeps the
                                                 // button hidden. Nothing in this class clears it
                                                 // again.
                                                 self->m_report = std::move(report);
                                                 self->m_generating = false;
                                                 self->apply();
                                             });
}

void AIHealthReportView::apply() {
    // Three outcomes: generating shows only the progress; not generating with a report shows only
    // the report; not generating without a report shows only the button.
    const bool showReport = !m_generating && m_report.has_value();
    m_progress->setVisible(m_generating);
    m_reportText->setVisible(showReport);
    // The text is set only when the report is shown. While generating, the previous text stays in
    // the hidden widget.
    if (showReport) m_reportText->setText(*m_report);
    m_button->setVisible(!m_generating && !m_report.has_value());
}

// ---- HistoryPage

HistoryPage::HistoryPage(DashboardContext& ctx, QWidget* parent)
    : QWidget(parent),
      m_stats(ctx.statsProvider),
      m_monitor(ctx.processMonitor),
      m_desktop(ctx.desktop ? ctx.desktop : &DesktopServices::shared()) {
    setObjectName(QStringLiteral("historyPage"));
    setAttribute(Qt::WA_TranslucentBackground);
    auto* page = vstack(20);
    setLayout(page);

    page->addWidget(text(QStringLiteral("System History & DVR"), TextStyle::LargeTitle, MonitorParts::Role::Primary, true));
    page->addWidget(text(QStringLiteral("Scrub back in time to see exactly what processes were running."),
                         TextStyle::Subheadline, MonitorParts::Role::Secondary, false, true));

    auto* machine = vstack(10);
    machine->addWidget(text(QStringLiteral("Time Machine"), TextStyle::Headline, MonitorParts::Role::Primary));
    // A white fill at 10% opacity gives the snapshot row its panel look.
    auto* row = new RoundedRect(withOpacity(white(), 0.1), 8);
    auto* rowLayout = hstack(kDefaultSpacing, insetsAll(kDefaultPadding));
    m_time = text(QString(), TextStyle::Body, MonitorParts::Role::Primary);
    m_load = text(QString(), TextStyle::Body, MonitorParts::Role::Primary);
    rowLayout->addWidget(m_time);
    rowLayout->addStretch(1);
    rowLayout->addWidget(m_load);
    row->setLayout(rowLayout);
    // Kept so that `evaluate` can hide the whole row, not just its texts, when there are no
    // snapshots.
    m_snapshotRow = row;
    machine->addWidget(row);
    page->addLayout(machine);

    page->addWidget(text(QStringLiteral("Export your system performance data for analysis."), TextStyle::Body,
                         MonitorParts::Role::Secondary, false, true));
    m_export = new FilledButton(QStringLiteral("Export CSV Report"), FilledButton::Style::Prominent);
    m_export->setSymbol(QStringLiteral("square.and.arrow.up"));
    m_export->setTint(blue());
    page->addWidget(m_export, 0, Qt::AlignLeft);
    connect(m_export, &QAbstractButton::clicked, this, &HistoryPage::exportReport);

    auto* divider = new Divider;
    divider->setLineColor(withOpacity(white(), 0.2));
    page->addWidget(divider);

    page->addWidget(text(QStringLiteral("AI Health Analysis"), TextStyle::Headline, MonitorParts::Role::Primary));
    // The view receives raw pointers and keeps its own `QPointer`s, so it does not depend on this
    // page's copies.
    m_health = new AIHealthReportView(m_stats.data(), ctx.themeManager ? ctx.themeManager : &ThemeManager::shared());
    page->addWidget(m_health);
    page->addWidget(text(QStringLiteral("Historical logs export the last 60 seconds of performance data."),
                         TextStyle::Caption, MonitorParts::Role::Secondary, false, true));
    page->addSpacing(10);
    m_tips = MonitorParts::tipsBox(QStringLiteral("Active History & DVR Tips"), historyTips());
    page->addWidget(m_tips);
    page->addStretch(1);

    MonitorParts::followScheme(this, ctx.themeManager ? ctx.themeManager : &ThemeManager::shared());
    m_refresh = new CoalescedRefresh(this, [this] { evaluate(); });
    // Only the snapshot list drives this page's refresh. Stats changes do not rerun `evaluate`.
    m_refresh->follow(m_monitor.data(), &ProcessMonitor::dvrSnapshotsChanged);
    // Runs the first evaluation so the row starts hidden or filled according to the current
    // snapshots.
    refresh();
}

void HistoryPage::exportReport() {
    if (!m_stats) return;
    // `exportHistoryToCSV` returns an empty optional when writing fails. Only a returned path is
    // revealed in the file viewer.
    if (const std::optional<QString> path = m_stats->exportHistoryToCSV()) m_desktop->revealFile(*path);
}

void HistoryPage::refresh() { m_refresh->now(); }

void HistoryPage::evaluate() {
    // A missing monitor counts the same as an empty list: there is nothing to show.
    const bool any = m_monitor && !m_monitor->dvrSnapshots().isEmpty();
    // `isHidden() == any` means the current visibility differs from the wanted one. For example,
    // the row is hidden while snapshots exist, so `setVisible(true)`. Equal states are left
    // untouched.
    if (m_snapshotRow->isHidden() == any) m_snapshotRow->setVisible(any);
    // With no snapshots the texts keep their last values inside the hidden row.
    if (!any) return;
    // The last element of the list is taken as the newest snapshot.
    const DVRSnapshot& newest = m_monitor->dvrSnapshots().last();
    // The stored timestamp is converted to local time before formatting, so the row shows the
    // user's clock.
    m_time->setText(MonitorRules::timeOfDayText(newest.timestamp.toLocalTime()));
    m_load->setText(MonitorRules::snapshotLoadText(newest.cpuUsage));
}

QWidget* makeHistoryPage(DashboardContext& ctx) { return new HistoryPage(ctx); }

}  // namespace vigil
