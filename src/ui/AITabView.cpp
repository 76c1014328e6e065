/*
 * Builds the AI tab once from its services: a header with a title and status pill, four sub-tab
 * buttons, and a scroll area holding one sub-tab at a time. A CoalescedRefresh reruns evaluate
 * whenever the AI service's status or the theme changes, recolouring the title, status pill and
 * buttons from the accent and theme. Selecting a sub-tab passes the index to every button and
 * rebuilds the content widget only when the content index changes, retiring the previous one with
 * deleteLater.
 */
#include "ui/AITabView.h"

#include <QScrollBar>

#include "core/settings.h"
#include "services/BuildCacheService.h"
#include "services/LocalAIService.h"
#include "services/LocalAPILatencyService.h"
#include "services/ProcessMonitor.h"
#include "services/SystemStatsProvider.h"
#include "services/ThemeManager.h"
#include "ui/ai/CachesSubTab.h"
#include "ui/ai/OptimizerSubTab.h"
#include "ui/ai/ServersSubTab.h"
#include "ui/ai/SubTabButton.h"
#include "ui/ai/TelemetrySubTab.h"

namespace vigil {

using namespace kit;

namespace {
// The AI, build cache, latency and theme services are the shared instances; stats and the process
// monitor come from the caller unchanged.
AIWorkspace sharedWorkspace(SystemStatsProvider* stats, ProcessMonitor* processMonitor) {
    AIWorkspace s;
    // Taken in this order; creating a service starts its polling.
    s.ai = &LocalAIService::shared();
    s.buildCache = &BuildCacheService::shared();
    // The tab starts the latency probes, whether or not Servers is shown.
    s.latency = &LocalAPILatencyService::shared();
    s.theme = &ThemeManager::shared();
    s.stats = stats;
    s.processMonitor = processMonitor;
    return s;
}
}  // namespace

const QStringList& AITabView::subTabTitles() {
    static const QStringList titles = {QStringLiteral("Telemetry"), QStringLiteral("Optimizer"),
                                       QStringLiteral("Caches"), QStringLiteral("Servers")};
    return titles;
}

// The switch covers the three statuses; any other value falls through to red.
QColor AITabView::statusDotColor(OllamaStatus status) {
    switch (status) {
    case OllamaStatus::Offline: return red();
    case OllamaStatus::Idle: return orange();
    case OllamaStatus::Active: return green();
    }
    return red();
}

AITabView::AITabView(SystemStatsProvider* stats, ProcessMonitor* processMonitor, QWidget* parent)
    : QWidget(parent), m_services(sharedWorkspace(stats, processMonitor)) {
    build();
}

AITabView::AITabView(const AIWorkspace& services, QWidget* parent) : QWidget(parent), m_services(services) { build(); }

void AITabView::build() {
    setObjectName(QStringLiteral("aiTabView"));
    setAttribute(Qt::WA_TranslucentBackground);
    // Held for the process rows' sake; they read the stored settings themselves.
    m_advancedMode = Settings::shared().boolValue(SettingKeys::AdvancedMode);
    m_smartPauseEnabled = Settings::shared().boolValue(SettingKeys::SmartPauseEnabled);

    auto* col = vstack(0);
    setLayout(col);

    auto* header = hstack(kDefaultSpacing, insets(10, 10, 0, 10));
    auto* titleGroup = hstack(6);
    m_titleSymbol = new SymbolView(QStringLiteral("sparkles"), 14, blue());
    m_title = new Text(QStringLiteral("LOCAL AI MONITOR"), systemFont(10, QFont::Bold), blue());
    titleGroup->addWidget(m_titleSymbol, 0, Qt::AlignVCenter);
    titleGroup->addWidget(m_title, 0, Qt::AlignVCenter);
    header->addLayout(titleGroup);
    header->addStretch(1);
    auto* pill = new RoundedRect(withOpacity(white(), 0.05), 10);
    pill->setObjectName(QStringLiteral("statusPill"));
    auto* pillRow = hstack(4, insets(3, 8, 3, 8));
    pill->setLayout(pillRow);
    m_statusDot = new Dot(red(), 6);
    m_statusText = new Text(QString(), systemFont(9, QFont::DemiBold), secondaryLabel());
    pillRow->addWidget(m_statusDot, 0, Qt::AlignVCenter);
    pillRow->addWidget(m_statusText, 0, Qt::AlignVCenter);
    header->addWidget(pill, 0, Qt::AlignVCenter);
    col->addLayout(header);

    auto* bar = new RoundedRect(withOpacity(black(), 0.3), 8);
    bar->setObjectName(QStringLiteral("subTabBar"));
    auto* barRow = hstack(2, insetsAll(3));
    bar->setLayout(barRow);
    const QStringList icons = {QStringLiteral("chart.bar.xaxis"), QStringLiteral("bolt.fill"),
                               QStringLiteral("trash.fill"), QStringLiteral("network")};
    // The four titles and four icons pair up by index; each button is given its index, and its
    // selectIndex signal is wired to setSelectedSubTab.
    for (int i = 0; i < 4; ++i) {
        auto* b = new SubTabButton(subTabTitles()[i], icons[i], i);
        b->setObjectName(QStringLiteral("subTab%1").arg(subTabTitles()[i]));
        connect(b, &SubTabButton::selectIndex, this, &AITabView::setSelectedSubTab);
        barRow->addWidget(b);
        m_buttons << b;
    }
    auto* barBox = hstack(0, insets(8, 10, 12, 10));
    barBox->addWidget(bar);
    col->addLayout(barBox);

    m_scroll = new ScrollView;
    m_scroll->setObjectName(QStringLiteral("aiScroll"));
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->stack()->setSpacing(14);
    m_scroll->stack()->setContentsMargins(0, 0, 0, 12);
    col->addWidget(m_scroll, 1);

    // now() runs evaluate once at build so the header and buttons start with the current status
    // and theme.
    m_refresh = new CoalescedRefresh(this, [this] { evaluate(); });
    m_refresh->follow(m_services.ai, &LocalAIService::statusChanged);
    m_refresh->follow(m_services.theme, &ThemeManager::currentThemeChanged);
    m_refresh->now();
    // m_contentIndex starts at -1 and m_content is null, so this first call always builds
    // Telemetry.
    setSelectedSubTab(0);
}

QList<QAbstractButton*> AITabView::subTabButtons() const {
    QList<QAbstractButton*> out;
    for (SubTabButton* b : m_buttons) out << b;
    return out;
}

void AITabView::evaluate() {
    const QColor accent = aiAccent(m_services.theme);
    m_titleSymbol->setColor(accent);
    m_title->setColor(accent);
    // A null AI service reads as Offline, giving a red dot.
    const OllamaStatus status = m_services.ai ? m_services.ai->status() : OllamaStatus::Offline;
    m_statusDot->setColor(statusDotColor(status));
    m_statusText->setText(statusText(status));
    const AppTheme theme = m_services.theme ? m_services.theme->currentTheme() : AppTheme(AppTheme::Standard);
    // The bar's 30% black laid over the theme's popover backdrop, so each button knows the solid
    // colour behind it.
    const QColor barBackdrop = composite(withOpacity(black(), 0.3), popoverBackdrop(theme));
    for (SubTabButton* b : m_buttons) {
        b->setAccentColor(accent);
        b->setBackdrop(barBackdrop);
    }
}

void AITabView::setSelectedSubTab(int index) {
    // The raw index is stored even when out of range. Example: 7 is stored and given to the
    // buttons, while contentIndexFor(7) shows content 0.
    m_selectedSubTab = index;
    for (SubTabButton* b : m_buttons) b->setSelectedIndex(index);
    showContent(contentIndexFor(index));
}

void AITabView::showContent(int contentIndex) {
    // Skipped only when the index is unchanged and the content still exists; the QPointer reads
    // null once that widget has been destroyed.
    if (contentIndex == m_contentIndex && m_content) return;
    m_contentIndex = contentIndex;
    if (m_content) {
        // Only the shown sub-tab follows its services.
        m_content->hide();
        // Hidden first so it disappears at once; destruction is deferred to the event loop.
        m_content->deleteLater();
    }
    QWidget* content = nullptr;
    switch (contentIndex) {
    case 1: content = new OptimizerSubTab(m_services); break;
    case 2: content = new CachesSubTab(m_services); break;
    case 3: content = new ServersSubTab(m_services); break;
    default: content = new TelemetrySubTab(m_services); break;
    }
    m_content = content;
    m_scroll->stack()->addWidget(content);
    // Each new content starts scrolled to the top.
    m_scroll->verticalScrollBar()->setValue(0);
}

}  // namespace vigil
