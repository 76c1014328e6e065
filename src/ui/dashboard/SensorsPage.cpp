/*
 * Builds the dashboard's Sensors page as two panels side by side. The left panel is navy and holds
 * an SoC tile, three gauges, five sensor rows, three advanced rows shown only in advanced mode,
 * and a forecast box tinted with the theme accent. The right panel has a fixed width and holds CPU
 * history, a per-core graph, a scrolling top-process list and tips. Two CoalescedRefresh objects
 * split the updates. One recomputes the figures on provider, theme and AdvancedMode changes. The
 * other re-syncs the process rows on the monitor's top-process changes. The application's own pid
 * is kept and passed with each process sync. setOwnPid() replaces it and re-syncs at once.
 */
#include "ui/dashboard/SensorsPage.h"

#include <QCoreApplication>
#include <QScrollBar>

#include "core/settings.h"
#include "services/AIService.h"
#include "services/ProcessMonitor.h"
#include "services/SystemStatsProvider.h"
#include "services/ThemeManager.h"
#include "ui/CoreUsageGraphView.h"
#include "ui/ProcessRow.h"
#include "ui/SparklineView.h"
#include "ui/dashboard/DashboardCards.h"
#include "ui/dashboard/DashboardContext.h"
#include "ui/dashboard/dashboard_pages.h"
#include "ui/dashboard/monitor_page_parts.h"
#include "ui/dashboard/monitor_rules.h"

namespace vigil {

using namespace kit;
using MonitorParts::text;
using MonitorRules::wholeWithUnit;

namespace {

// Built once, on the first call, as a function-local static, and returned by reference to tipsBox.
const QStringList& sensorsTips() {
    static const QStringList tips = {
        QStringLiteral("❄️ Freeze Model: Click the Snowflake icon next to a process. This suspends it with a Unix "
                       "`SIGSTOP` signal, immediately reclaiming 100% of CPU cores without losing VRAM or active LLM "
                       "states."),
        QStringLiteral("☀️ Resume Model: Click the Play/Sun icon to send `SIGCONT` and instantly resume the process "
                       "right where it left off."),
        QStringLiteral("🚀 Proactive Optimization ('PO'): Vigilometer automatically deprioritizes non-essential worker "
                       "threads (`nice +10`)."),
    };
    return tips;
}

// A divider whose line is white at 10 % opacity. It sits at the top of the advanced column, so it
// hides and shows with the advanced rows.
Divider* faintDivider() {
    auto* d = new Divider;
    d->setLineColor(withOpacity(white(), 0.1));
    return d;
}

}  // namespace

// The own pid starts as this application's pid. setOwnPid() can replace it later.
SensorsPage::SensorsPage(DashboardContext& ctx, QWidget* parent)
    : QWidget(parent),
      m_stats(ctx.statsProvider),
      m_monitor(ctx.processMonitor),
      m_theme(ctx.themeManager ? ctx.themeManager : &ThemeManager::shared()),
      m_ownPid(QCoreApplication::applicationPid()) {
    setObjectName(QStringLiteral("sensorsPage"));
    setAttribute(Qt::WA_TranslucentBackground);
    auto* page = hstack(20);
    page->setAlignment(Qt::AlignTop);
    setLayout(page);

    // Left panel.
    auto* left = new Card(srgb(0.15, 0.18, 0.3), 16, insetsAll(kDefaultPadding), 16);
    left->setObjectName(QStringLiteral("sensorsLeftPanel"));
    // The panel's navy fill is the same under every theme: its texts keep the
    // dark scheme's colours, also on the light page.
    setColorScheme(left, ColorScheme::Dark);
    // In the SoC tile, a stretch on each side centres the title and the temperature between the
    // chip symbol and the thermometer.
    auto* soc = new Card(withOpacity(white(), 0.1), 10, insetsAll(kDefaultPadding), 0);
    auto* socRow = hstack();
    auto* chip = new SymbolView(QStringLiteral("cpu"), 17, primaryLabel());
    MonitorParts::tag(chip, MonitorParts::Role::Primary);
    socRow->addWidget(chip, 0, Qt::AlignVCenter);
    socRow->addStretch(1);
    auto* socText = vstack(2);
    auto* socTitle = text(QStringLiteral("SOC"), TextStyle::Caption2, MonitorParts::Role::Primary);
    socTitle->setAlignment(Qt::AlignHCenter);
    m_socValue = text(QString(), TextStyle::Caption, MonitorParts::Role::Primary, true);
    m_socValue->setAlignment(Qt::AlignHCenter);
    socText->addWidget(socTitle, 0, Qt::AlignHCenter);
    socText->addWidget(m_socValue, 0, Qt::AlignHCenter);
    socRow->addLayout(socText);
    socRow->addStretch(1);
    auto* thermometer = new SymbolView(QStringLiteral("thermometer.medium"), 17, primaryLabel());
    MonitorParts::tag(thermometer, MonitorParts::Role::Primary);
    socRow->addWidget(thermometer, 0, Qt::AlignVCenter);
    soc->stack()->addLayout(socRow);
    left->stack()->addWidget(soc);

    auto* gauges = hstack(15);
    gauges->addStretch(1);
    // The order here is the order evaluateFigures() relies on: m_gauges[0] is CPU, [1] is TEMP and
    // [2] is ANE.
    for (const QString& title : {QStringLiteral("CPU"), QStringLiteral("TEMP"), QStringLiteral("ANE")}) {
        auto* g = new SensorCircle(title, QString());
        m_gauges << g;
        gauges->addWidget(g);
    }
    gauges->addStretch(1);
    left->stack()->addLayout(gauges);

    auto* rows = vstack(10);
    // evaluateFigures() fills these rows by index 0 to 4 in this order. The two CLUSTERS rows
    // differ only by subtitle: P-core first, then E-core.
    const QList<QPair<QString, QString>> basic = {
        {QStringLiteral("TEMPERATURE"), QStringLiteral("Average SoC")},
        {QStringLiteral("EFFICIENCY"), QStringLiteral("P/W Ratio")},
        {QStringLiteral("POWER DRAW"), QStringLiteral("Total SoC")},
        {QStringLiteral("CLUSTERS"), QStringLiteral("P-Core Avg")},
        {QStringLiteral("CLUSTERS"), QStringLiteral("E-Core Avg")},
    };
    for (const auto& [title, subtitle] : basic) {
        auto* r = new SensorRow(title, subtitle, QString());
        m_rowsBasic << r;
        rows->addWidget(r);
    }
    // Putting the divider and the advanced rows in one wrapped column lets a single setVisible()
    // on m_advanced show or hide them together.
    auto* adv = vstack(10);
    m_advancedDivider = faintDivider();
    adv->addWidget(m_advancedDivider);
    const QList<QPair<QString, QString>> extra = {
        {QStringLiteral("GPU TEMP"), QStringLiteral("Core Cluster")},
        {QStringLiteral("SSD TEMP"), QStringLiteral("NAND Flash")},
        {QStringLiteral("THROTTLING"), QStringLiteral("Freq Cap")},
    };
    for (const auto& [title, subtitle] : extra) {
        auto* r = new SensorRow(title, subtitle, QString());
        m_rowsAdvanced << r;
        adv->addWidget(r);
    }
    m_advanced = wrap(adv);
    rows->addWidget(m_advanced);
    left->stack()->addLayout(rows);

    // The forecast box's fill and the symbol's colour start invalid. evaluateFigures() sets both
    // from the accent before it checks the provider, so the first refresh colours them even with
    // no provider.
    m_forecastBox = new RoundedRect(QColor(), 8);
    auto* fc = hstack(kDefaultSpacing, insetsAll(8));
    m_forecastSymbol = new SymbolView(QStringLiteral("sparkles"), 12, QColor());
    m_forecast = text(QString(), TextStyle::Caption, MonitorParts::Role::Secondary, false, true);
    fc->addWidget(m_forecastSymbol, 0, Qt::AlignVCenter);
    fc->addWidget(m_forecast, 1, Qt::AlignVCenter);
    m_forecastBox->setLayout(fc);
    left->stack()->addWidget(m_forecastBox);
    left->stack()->addStretch(1);
    // The left panel takes the leftover width with stretch factor 1. The right panel is fixed at
    // 300 and gets stretch 0.
    page->addWidget(left, 1, Qt::AlignTop);

    // Right panel.
    auto* right = new Card(withOpacity(white(), 0.05), 16, insetsAll(kDefaultPadding), 10);
    right->setObjectName(QStringLiteral("sensorsRightPanel"));
    right->setFixedWidth(300);
    right->stack()->addWidget(text(QStringLiteral("CPU Usage History"), TextStyle::Headline, MonitorParts::Role::Primary));
    m_sparkline = new SparklineView({}, blue());
    m_sparkline->setFixedHeight(40);
    right->stack()->addWidget(m_sparkline);
    right->stack()->addSpacing(10);
    // The core graph is given the provider pointer directly, which is null if the provider is
    // already gone.
    m_coreGraph = new CoreUsageGraphView(m_stats.data());
    right->stack()->addWidget(m_coreGraph);
    right->stack()->addSpacing(10);
    right->stack()->addWidget(text(QStringLiteral("Top Processes"), TextStyle::Headline, MonitorParts::Role::Primary));
    // The list is held at 180 high and shows a scroll bar only when the rows overflow. The stretch
    // after the rows keeps a short list pinned to the top.
    auto* scroll = new ScrollView;
    scroll->setObjectName(QStringLiteral("sensorsProcessScroll"));
    scroll->setFixedHeight(180);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    styleThinScrollBar(scroll->verticalScrollBar());
    m_rows = new KeyedRows(8);
    scroll->stack()->addWidget(m_rows);
    scroll->stack()->addStretch(1);
    right->stack()->addWidget(scroll);
    m_tips = MonitorParts::tipsBox(QStringLiteral("Active Optimization Tips"), sensorsTips());
    right->stack()->addWidget(m_tips);
    page->addWidget(right, 0);

    MonitorParts::followScheme(this, m_theme.data());
    // The figure refresh follows eleven provider signals. It also follows the theme change, for
    // the accent, and the AdvancedMode setting, for the advanced rows.
    m_figures = new CoalescedRefresh(this, [this] { evaluateFigures(); });
    for (auto sig : {&SystemStatsProvider::cpuUsageChanged, &SystemStatsProvider::socTemperatureChanged,
                     &SystemStatsProvider::aneUsageChanged, &SystemStatsProvider::efficiencyRatioChanged,
                     &SystemStatsProvider::powerDrawChanged, &SystemStatsProvider::pClusterUsageChanged,
                     &SystemStatsProvider::eClusterUsageChanged, &SystemStatsProvider::gpuTemperatureChanged,
                     &SystemStatsProvider::ssdTemperatureChanged, &SystemStatsProvider::throttlingStatusChanged,
                     &SystemStatsProvider::cpuHistoryChanged})
        m_figures->follow(m_stats.data(), sig);
    m_figures->follow(m_theme.data(), &ThemeManager::currentThemeChanged);
    m_figures->followSettings({SettingKeys::AdvancedMode});
    // Process rows have their own refresh, so a top-process change does not rewrite the gauges,
    // and a figure change does not re-sync the rows.
    m_processes = new CoalescedRefresh(this, [this] { evaluateProcesses(); });
    m_processes->follow(m_monitor.data(), &ProcessMonitor::topProcessesChanged);
    // Runs both evaluations once, so every label and the process list are filled before the first
    // signal.
    refresh();
}

// Re-syncs the process rows immediately, so the new pid takes effect without waiting for the
// monitor's next change.
void SensorsPage::setOwnPid(qint64 pid) {
    m_ownPid = pid;
    m_processes->now();
}

void SensorsPage::refresh() {
    m_figures->now();
    m_processes->now();
}

// The advanced rows are listed only while their column is not explicitly hidden. This mirrors what
// the user sees in advanced mode.
QList<SensorRow*> SensorsPage::sensorRows() const {
    QList<SensorRow*> out = m_rowsBasic;
    if (!m_advanced->isHidden()) out += m_rowsAdvanced;
    return out;
}

// The cast assumes every row in m_rows is a ProcessRow, as placed there by syncProcessRows.
ProcessRow* SensorsPage::processRow(int index) const { return static_cast<ProcessRow*>(m_rows->rowAt(index)); }

void SensorsPage::evaluateFigures() {
    // isHidden() equal to advanced means the column disagrees with the setting. For example, with
    // advanced on and the column hidden, setVisible(true) runs; when they already agree, nothing
    // is called.
    const bool advanced = Settings::shared().boolValue(SettingKeys::AdvancedMode);
    if (m_advanced->isHidden() == advanced) m_advanced->setVisible(advanced);
    // Falls back to blue when the theme manager is gone.
    const QColor accent = m_theme ? m_theme->currentTheme().accentColor() : blue();
    m_forecastSymbol->setColor(accent);
    // The fill is compared first, so an unchanged accent does not reset it.
    if (m_forecastBox->fill() != withOpacity(accent, 0.1)) m_forecastBox->setFill(withOpacity(accent, 0.1));
    // Without a provider, the colour and visibility work above still runs, but every figure keeps
    // its last text.
    if (!m_stats) return;
    const SystemStatsProvider& s = *m_stats;

    auto setText = [](Text* t, const QString& v) {
        if (t->text() != v) t->setText(v);
    };
    // The SoC tile and the TEMP gauge use a bare degree sign, while the temperature row below uses
    // "°C".
    setText(m_socValue, wholeWithUnit(s.socTemperature(), QStringLiteral("°")));
    m_gauges[0]->setValue(wholeWithUnit(s.cpuUsage(), QStringLiteral("%")));
    m_gauges[1]->setValue(wholeWithUnit(s.socTemperature(), QStringLiteral("°")));
    m_gauges[2]->setValue(wholeWithUnit(s.aneUsage(), QStringLiteral("%")));

    m_rowsBasic[0]->setValue(wholeWithUnit(s.socTemperature(), QStringLiteral("°C")));
    // With the "%.2f" pattern, an efficiency of 3.14159 becomes "3.14" and a draw of 7.5 becomes
    // "7.50 W".
    m_rowsBasic[1]->setValue(format("%.2f", s.efficiencyRatio()));
    m_rowsBasic[2]->setValue(format("%.2f W", s.powerDraw()));
    m_rowsBasic[3]->setValue(wholeWithUnit(s.pClusterUsage(), QStringLiteral("%")));
    m_rowsBasic[4]->setValue(wholeWithUnit(s.eClusterUsage(), QStringLiteral("%")));
    // Hidden advanced rows are not updated. Turning the setting on triggers this same evaluation,
    // so the rows get current values as they appear.
    if (advanced) {
        m_rowsAdvanced[0]->setValue(wholeWithUnit(s.gpuTemperature(), QStringLiteral("°C")));
        m_rowsAdvanced[1]->setValue(wholeWithUnit(s.ssdTemperature(), QStringLiteral("°C")));
        m_rowsAdvanced[2]->setValue(wholeWithUnit(s.throttlingStatus(), QStringLiteral("%")));
    }
    // The forecast line is derived from the SoC temperature and the CPU usage together.
    setText(m_forecast, AIService::predictThermalState(s.socTemperature(), s.cpuUsage()));
    // The sparkline gets new data only when the history differs from what it already shows.
    if (m_sparkline->data() != s.cpuHistory()) m_sparkline->setData(s.cpuHistory());
}

// With no monitor, the process rows keep what they last showed. Otherwise the monitor's top
// processes pass through the Sensors rule and are synced with the "%.1f%%" pattern, which turns
// 12.34 into "12.3%".
void SensorsPage::evaluateProcesses() {
    if (!m_monitor) return;
    MonitorParts::syncProcessRows(m_rows, MonitorRules::sensorsProcesses(m_monitor->topProcesses()),
                                  {QStringLiteral("app.fill"), "%.1f%%", white()}, m_monitor, m_ownPid);
}

// The page factory used by the dashboard; the page takes its services from the context.
QWidget* makeSensorsPage(DashboardContext& ctx) { return new SensorsPage(ctx); }

}  // namespace vigil
