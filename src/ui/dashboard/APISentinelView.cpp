/*
 * Builds the "API Sentinel" page: a header; a proxy router card with an on/off switch, a status
 * line, request and model counters and a note; and a port sentinel card listing local ports with
 * their latency and a kill button. refresh runs through m_refresh once at construction and again
 * on proxy, latency and theme signals. It recolours every fixed label, fills the counters, then
 * calls syncRows. syncRows gives each latency record a stable key so KeyedRows can keep rows
 * across updates. makeRow builds a row once and updateRow fills it by finding its named children,
 * and killPid asks LocalAIService to end a process and then re-measure latencies.
 */
#include "ui/dashboard/APISentinelView.h"

#include <QCoreApplication>
#include <QShowEvent>

#include "services/LocalAIService.h"
#include "services/LocalAPILatencyService.h"
#include "services/LocalAPIProxyService.h"
#include "services/ThemeManager.h"
#include "ui/dashboard/DashboardContext.h"
#include "ui/dashboard/dashboard_pages.h"
#include "ui/kit/kit.h"

namespace vigil {

using namespace kit;

// Any status other than Online shows "Offline" in red, whatever latencyMs holds. An online port is
// green below 5.0 ms and orange at 5.0 or above. The test uses the raw value, so 4.96 ms prints as
// "5.0 ms" but is still green.
LatencyDisplay latencyDisplay(const PortLatencyInfo& info) {
    if (info.status != PortLatencyStatus::Online) return {QStringLiteral("Offline"), LatencyDisplay::Tone::Red};
    return {format("%.1f ms", info.latencyMs),
            info.latencyMs < 5.0 ? LatencyDisplay::Tone::Green : LatencyDisplay::Tone::Orange};
}

// A pid of 0 or below hides the pid line; pid 1 still shows it.
bool showsPidLine(qint32 pid) { return pid >= 1; }

// The kill button needs pid 2 or higher and must not be this application's own pid, so pid 1 gets
// a pid line but no kill button.
bool showsKillButton(qint32 pid, qint64 ownPid) { return pid >= 2 && pid != ownPid; }

// Only the running flag picks the text.
QString proxyStatusText(bool running) {
    return running ? QStringLiteral("Routing Port 11430 🚀") : QStringLiteral("Offline / Bypassed 💤");
}

namespace {

// With no manager the Standard theme is used, so refresh and updateRow still have colours to
// apply.
AppTheme themeOf(const ThemeManager* manager) { return manager ? manager->currentTheme() : AppTheme(AppTheme::Standard); }

// Red, and any value outside the three listed tones, falls through to the red colour.
QColor toneColor(LatencyDisplay::Tone tone, ColorScheme scheme) {
    switch (tone) {
    case LatencyDisplay::Tone::Green: return green(scheme);
    case LatencyDisplay::Tone::Orange: return orange(scheme);
    case LatencyDisplay::Tone::Red: break;
    }
    return red(scheme);
}

// The frame both cards share, with 10 points of space on either side.
Card* addCard(QVBoxLayout* page, int spacing, const QString& name) {
    auto* card = new Card(withOpacity(white(), 0.04), 12, insetsAll(12), spacing);
    card->setObjectName(name);
    auto* outside = hstack(0, insets(0, 10, 0, 10));
    outside->addWidget(card);
    page->addLayout(outside);
    return card;
}

// Children of a port row, found again when the row is updated.
const char* const kPortText = "portText";
const char* const kProcessText = "processText";
const char* const kPidText = "pidText";
const char* const kLatencyText = "latencyText";
const char* const kKillButton = "killButton";
const char* const kKillFrame = "killFrame";

}  // namespace

APISentinelView::APISentinelView(const Services& services, QWidget* parent) : QWidget(parent), m_services(services) {
    setObjectName(QStringLiteral("apiSentinelPage"));
    setAttribute(Qt::WA_TranslucentBackground);
    // The top alignment keeps the header and cards together at the top when the page is taller
    // than its contents.
    auto* page = vstack(18, insets(0, 0, 20, 0));
    page->setAlignment(Qt::AlignTop);
    setLayout(page);

    // Header.
    auto* header = hstack(kDefaultSpacing, insets(4, 10, 0, 10));
    m_headerSymbol = new SymbolView(QStringLiteral("bolt.horizontal.circle.fill"), 14);
    header->addWidget(m_headerSymbol);
    m_headerTitle = new Text(QStringLiteral("API SENTINEL & PROXY ROUTER"), systemFont(11, QFont::Bold));
    m_headerTitle->setObjectName(QStringLiteral("headerTitle"));
    header->addWidget(m_headerTitle);
    addFlexibleSpace(header);
    page->addLayout(header);

    // Proxy router card.
    Card* proxyCard = addCard(page, 12, QStringLiteral("proxyCard"));
    auto* switchRow = hstack();
    auto* names = vstack(2);
    m_proxyCaption = new Text(QStringLiteral("LOCAL API PROXY ROUTER"), systemFont(9, QFont::Bold));
    names->addWidget(m_proxyCaption);
    m_status = new Text(QString(), systemFont(14, QFont::DemiBold));
    m_status->setObjectName(QStringLiteral("proxyStatus"));
    names->addWidget(m_status);
    switchRow->addLayout(names);
    addFlexibleSpace(switchRow);
    m_switch = new ToggleSwitch;
    m_switch->setObjectName(QStringLiteral("proxySwitch"));
    // The switch is checkable, so its toggled signal carries the new state to onProxySwitch.
    m_switch->setCheckable(true);
    switchRow->addWidget(m_switch);
    proxyCard->stack()->addLayout(switchRow);

    auto* counters = vstack(6);
    auto* divider = new Divider;
    auto* dividerBox = vstack(0, insets(4, 0, 4, 0));
    dividerBox->addWidget(divider);
    counters->addLayout(dividerBox);
    auto* requestsRow = hstack();
    m_requestsLabel = new Text(QStringLiteral("Processed Requests"), systemFont(10));
    requestsRow->addWidget(m_requestsLabel);
    addFlexibleSpace(requestsRow);
    m_requestCount = new Text(QString(), systemFont(10, QFont::Bold, FontDesign::Monospaced));
    m_requestCount->setObjectName(QStringLiteral("requestCount"));
    requestsRow->addWidget(m_requestCount);
    counters->addLayout(requestsRow);
    auto* modelRow = hstack();
    m_modelLabel = new Text(QStringLiteral("Last Routed LLM Model"), systemFont(10));
    modelRow->addWidget(m_modelLabel);
    addFlexibleSpace(modelRow);
    m_lastModel = new Text(QString(), systemFont(10, QFont::Bold, FontDesign::Monospaced));
    m_lastModel->setObjectName(QStringLiteral("lastRoutedModel"));
    // The name comes from any local client's request: one line, cut at its
    // end, the whole name as help; the page's width never depends on it.
    m_lastModel->setElideMode(Qt::ElideRight);
    modelRow->addWidget(m_lastModel);
    counters->addLayout(modelRow);
    auto* noteRow = hstack(6, insets(4, 0, 0, 0));
    m_shield = new SymbolView(QStringLiteral("shield.checkered"), 10);
    noteRow->addWidget(m_shield, 0, Qt::AlignTop);
    m_note = new Text(QStringLiteral("Native TCP proxy routing active. Auto-failsafe replies with JSON if Ollama is "
                                     "suspended to save battery."),
                      systemFont(8));
    m_note->setObjectName(QStringLiteral("proxyNote"));
    m_note->setWordWrap(true);
    noteRow->addWidget(m_note, 1);
    counters->addLayout(noteRow);
    // The counters are wrapped in one widget so refresh can hide the divider, both counters and
    // the note together while the proxy is stopped.
    m_counters = wrap(counters);
    m_counters->setObjectName(QStringLiteral("proxyCounters"));
    proxyCard->stack()->addWidget(m_counters);

    // Port sentinel card.
    Card* portsCard = addCard(page, 10, QStringLiteral("portsCard"));
    m_portsCaption = new Text(QStringLiteral("ACTIVE PORT SENTINEL"), systemFont(9, QFont::Bold));
    portsCard->stack()->addWidget(m_portsCaption);
    // The empty placeholder and m_rows sit in the same card, and syncRows shows exactly one of
    // them.
    m_empty = new RoundedRect(withOpacity(white(), 0.02), 8);
    m_empty->setObjectName(QStringLiteral("emptyPorts"));
    auto* emptyRow = hstack(0);
    m_empty->setLayout(emptyRow);
    addFlexibleSpace(emptyRow);
    auto* emptyStack = vstack(6, insets(20, 0, 20, 0));
    // The router symbol takes its size from the Title3 text style's pixel size.
    m_emptySymbol = new SymbolView(QStringLiteral("wifi.router.fill"), textStyleSpec(TextStyle::Title3).pixelSize);
    emptyStack->addWidget(m_emptySymbol, 0, Qt::AlignHCenter);
    m_emptyText = new Text(QStringLiteral("No active local development servers found"), systemFont(11));
    emptyStack->addWidget(m_emptyText, 0, Qt::AlignHCenter);
    emptyRow->addLayout(emptyStack);
    addFlexibleSpace(emptyRow);
    portsCard->stack()->addWidget(m_empty);
    m_rows = new KeyedRows(6);
    m_rows->setObjectName(QStringLiteral("portRows"));
    portsCard->stack()->addWidget(m_rows);

    // toggled fires on user clicks, and also when showEvent's setChecked changes the value.
    connect(m_switch, &QAbstractButton::toggled, this, [this](bool on) { onProxySwitch(on); });

    m_refresh = new CoalescedRefresh(this, [this] { refresh(); });
    m_refresh->follow(m_services.proxy, &LocalAPIProxyService::isRunningChanged);
    m_refresh->follow(m_services.proxy, &LocalAPIProxyService::requestCountChanged);
    m_refresh->follow(m_services.proxy, &LocalAPIProxyService::lastRoutedModelChanged);
    m_refresh->follow(m_services.latency, &LocalAPILatencyService::activePortLatenciesChanged);
    m_refresh->follow(m_services.themeManager, &ThemeManager::currentThemeChanged);
    // The first refresh fills the status, counters and port rows before the page is shown.
    m_refresh->now();
}

// This reads the switch, not the proxy; the switch is synced with the proxy only in showEvent.
bool APISentinelView::isProxyEnabled() const { return m_switch->isChecked(); }

void APISentinelView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Each appearance takes the switch from the proxy; a change runs the
    // switch handler (a start of a running proxy does nothing).
    if (!event->spontaneous() && m_services.proxy) m_switch->setChecked(m_services.proxy->isRunning());
}

void APISentinelView::onProxySwitch(bool on) {
    // Without a proxy service, the switch still moves but starts or stops nothing.
    if (!m_services.proxy) return;
    if (on)
        m_services.proxy->startProxy(kProxyPort);
    else
        m_services.proxy->stopProxy();
}

void APISentinelView::refresh() {
    const AppTheme theme = themeOf(m_services.themeManager);
    const ColorScheme scheme = schemeOf(theme);
    const QColor accent = theme.accentColor();
    const QColor primary = primaryLabel(scheme);
    const QColor secondary = secondaryLabel(scheme);
    // With no proxy service the page shows the offline status, and the counters are hidden.
    const bool running = m_services.proxy && m_services.proxy->isRunning();

    m_headerSymbol->setColor(accent);
    m_headerTitle->setColor(primary);
    m_proxyCaption->setColor(secondary);
    m_portsCaption->setColor(secondary);
    m_status->setText(proxyStatusText(running));
    m_status->setColor(running ? accent : secondary);
    m_switch->setTint(accent);

    // The counters are still filled below while hidden, so they hold current values when the proxy
    // starts.
    m_counters->setVisible(running);
    // Without a proxy service, both counters keep their previous text, which is empty at first.
    if (m_services.proxy) {
        m_requestCount->setText(QString::number(m_services.proxy->requestCount()));
        m_lastModel->setText(m_services.proxy->lastRoutedModel());
    }
    m_requestsLabel->setColor(secondary);
    m_modelLabel->setColor(secondary);
    m_requestCount->setColor(primary);
    m_lastModel->setColor(accent);
    m_shield->setColor(accent);
    m_note->setColor(secondary);
    // The empty-state symbol uses half of the secondary colour's alpha: an alpha of 0.6 gives 0.3.
    m_emptySymbol->setColor(withOpacity(secondary, secondary.alphaF() * 0.5));
    m_emptyText->setColor(secondary);

    // The rows come last; updateRow reads the theme again for its own colours.
    syncRows();
}

void APISentinelView::syncRows() {
    // With no latency service the list is empty, so the placeholder shows and the rows are hidden.
    const QList<PortLatencyInfo> list =
        m_services.latency ? m_services.latency->activePortLatencies() : QList<PortLatencyInfo>();
    m_empty->setVisible(list.isEmpty());
    m_rows->setVisible(!list.isEmpty());

    // Rows are kept by the record's id; a repeated id gets a row of its own.
    QList<qint64> keys;
    QHash<QString, int> seen;
    QHash<QString, qint64> used;
    for (const PortLatencyInfo& info : list) {
        // Each key is the id plus its count so far. Ids "a", "b", "a" give "a#0", "b#0", "a#1", so
        // the second "a" keeps its own row across updates.
        const QString key = info.id() + QLatin1Char('#') + QString::number(seen[info.id()]++);
        qint64 k = m_rowKeys.value(key, 0);
        // value() returns 0 for a key not seen last time, and such a key takes the next fresh
        // number.
        if (k == 0) k = m_nextRowKey++;
        used.insert(key, k);
        keys << k;
    }
    // Only this pass's keys are kept. A key that disappears loses its number, and if its id
    // returns later it gets a new number and so a new row.
    m_rowKeys = used;
    m_rows->sync(
        keys, [&](int i) { return makeRow(list.at(i)); }, [&](QWidget* row, int i) { updateRow(row, list.at(i)); });
}

QWidget* APISentinelView::makeRow(const PortLatencyInfo& info) {
    auto* row = new RoundedRect(withOpacity(white(), 0.03), 8);
    row->setObjectName(QStringLiteral("portRow"));
    auto* line = hstack(kDefaultSpacing, insetsAll(8));
    row->setLayout(line);

    auto* names = vstack(2);
    auto* top = hstack(6);
    auto* port = new Text(QString(), systemFont(12, QFont::Bold, FontDesign::Monospaced));
    port->setObjectName(QLatin1String(kPortText));
    top->addWidget(port);
    auto* process = new Text(QString(), systemFont(10, QFont::Medium));
    process->setObjectName(QLatin1String(kProcessText));
    process->setElideMode(Qt::ElideRight);
    top->addWidget(process);
    names->addLayout(top);
    auto* pid = new Text(QString(), systemFont(8, QFont::Normal, FontDesign::Monospaced));
    pid->setObjectName(QLatin1String(kPidText));
    names->addWidget(pid);
    line->addLayout(names);
    addFlexibleSpace(line);

    auto* latency = new Text(QString(), systemFont(10, QFont::Bold, FontDesign::Monospaced));
    latency->setObjectName(QLatin1String(kLatencyText));
    // The 6-point right margin separates the latency text from the kill frame.
    latency->setContentsMargins(0, 0, 6, 0);
    line->addWidget(latency);

    auto* killFrame = new RoundedRect(withOpacity(red(), 0.15), 6);
    killFrame->setObjectName(QLatin1String(kKillFrame));
    killFrame->setFixedSize(22, 22);
    auto* killLayout = vstack(0);
    killFrame->setLayout(killLayout);
    auto* kill = new PlainButton;
    kill->setObjectName(QLatin1String(kKillButton));
    kill->setCursor(Qt::PointingHandCursor);
    // The button is the same 22 by 22 size as its frame, so it fills the red rounded background.
    kill->setFixedSize(22, 22);
    setHelp(kill, QStringLiteral("Instantly terminate the conflicting process to free up this port"));
    killLayout->addWidget(kill);
    line->addWidget(killFrame);
    // The row's pid is read when clicked, so a reused row kills its current pid.
    connect(kill, &QAbstractButton::clicked, this, [this, row] { killPid(row->property("pid").toInt()); });

    // A new row is filled here once, so it has its text and colours from the start.
    updateRow(row, info);
    return row;
}

void APISentinelView::updateRow(QWidget* row, const PortLatencyInfo& info) {
    const AppTheme theme = themeOf(m_services.themeManager);
    const ColorScheme scheme = schemeOf(theme);
    // The pid is stored as a dynamic property, which the kill button's click handler reads back.
    row->setProperty("pid", info.pid);

    auto* port = row->findChild<Text*>(QLatin1String(kPortText));
    port->setText(QStringLiteral("Port %1").arg(info.port));
    port->setColor(primaryLabel(scheme));
    auto* process = row->findChild<Text*>(QLatin1String(kProcessText));
    process->setText(info.processName);
    process->setColor(theme.accentColor());
    auto* pid = row->findChild<Text*>(QLatin1String(kPidText));
    pid->setText(QStringLiteral("PID %1").arg(info.pid));
    pid->setColor(secondaryLabel(scheme));
    pid->setVisible(showsPidLine(info.pid));

    const LatencyDisplay shown = latencyDisplay(info);
    auto* latency = row->findChild<Text*>(QLatin1String(kLatencyText));
    latency->setText(shown.text);
    latency->setColor(toneColor(shown.tone, scheme));

    auto* kill = row->findChild<PlainButton*>(QLatin1String(kKillButton));
    // The symbol is set on every update so its red follows the current scheme.
    kill->setSymbol(QStringLiteral("xmark.circle.fill"), 10, red(scheme));
    // The whole frame is hidden, not just the button, so the red background goes away with it.
    row->findChild<QWidget*>(QLatin1String(kKillFrame))->setVisible(showsKillButton(info.pid, m_services.ownPid));
}

void APISentinelView::killPid(qint32 pid) {
    // The pid comes from the row's property, so the same rule as the button's visibility is
    // checked again here. Without LocalAIService nothing happens.
    if (!showsKillButton(pid, m_services.ownPid) || !m_services.localAI) return;
    // The re-measurement belongs to the latency service, which outlives the
    // page: it runs even when the page is gone by the time the kill ends.
    QPointer<LocalAPILatencyService> latency(m_services.latency);
    m_services.localAI->killProcessOnPort(pid, [latency] {
        if (latency) latency->measureLatencies();
    });
}

QWidget* makeAPISentinelPage(DashboardContext& ctx) {
    APISentinelView::Services services;
    services.stats = ctx.statsProvider;
    // The latency, proxy and AI services are always the shared instances; only the theme manager
    // comes from the context when it has one. ownPid is this process's pid, so the application
    // never offers to kill itself.
    services.themeManager = ctx.themeManager ? ctx.themeManager : &ThemeManager::shared();
    services.latency = &LocalAPILatencyService::shared();
    services.proxy = &LocalAPIProxyService::shared();
    services.localAI = &LocalAIService::shared();
    services.ownPid = QCoreApplication::applicationPid();
    return new APISentinelView(services);
}

}  // namespace vigil
