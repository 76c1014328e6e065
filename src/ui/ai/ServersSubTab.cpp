/*
 * Builds the AI tab's Servers sub-tab and keeps it in step with the local AI service. The
 * constructor lays out the ports, vector-database and IDE-companion sections plus a latency
 * section. It then hooks one CoalescedRefresh to the service's three list signals and the theme
 * signal, so each of them leads to evaluate. evaluate reads the accent once and runs one pass per
 * section. Each pass fetches its list, syncs a KeyedRows of row widgets by key, and swaps between
 * the rows and an empty line. Row buttons only emit signals, which the sub-tab wires to service
 * calls through a QPointer.
 */
#include "ui/ai/ServersSubTab.h"

#include <QCoreApplication>

#include "services/LocalAIService.h"
#include "services/LocalAPILatencyService.h"
#include "services/ThemeManager.h"
#include "ui/ai/EndpointLatencySection.h"

namespace vigil {

using namespace kit;


// ------------------------------------------------------------------- rows

PortRow::PortRow(QWidget* parent) : RoundedRect(withOpacity(white(), 0.02), 8, parent) {
    // Wraps at any character, so a long process name with no spaces still breaks inside the card.
    m_name = roleText(QString(), systemFont(11, QFont::DemiBold), LabelRole::Primary);
    m_name->setWrapAnywhere(true);
    m_chip = aiChip(QString(), systemFont(8, QFont::Bold, FontDesign::Monospaced), blue(), 3);
    // aiRowCardLayout places the name and chip and returns the text column and the row, where the
    // pid line and kill button are added next.
    const RowCardLayout l = aiRowCardLayout(this, 2, m_name, m_chip);
    m_pidLabel = roleText(QString(), systemFont(8, QFont::Normal, FontDesign::Monospaced), LabelRole::Secondary);
    l.texts->addWidget(m_pidLabel);
    m_kill = aiRedIconButton(QStringLiteral("xmark.circle.fill"), QStringLiteral("killButton"));
    m_kill->setFrame(QSize(22, 22));
    setHelp(m_kill, QStringLiteral("Instantly terminate (kill -9) the conflicting process running on this port to free it up."));
    l.row->addWidget(m_kill, 0, Qt::AlignVCenter);
    // Checks m_killable again when the click arrives, so a click reaching the button while it is
    // hidden still emits nothing. The pid sent is the one stored by the latest setPort, not the
    // one current when the row was built.
    connect(m_kill, &QAbstractButton::clicked, this, [this] {
        if (m_killable) emit killRequested(m_pid);
    });
}

// Used both for a freshly built row and for each later refresh of that row. Every field, including
// the kill button's visibility and the chip colour, is rewritten from the given port, so nothing
// from an earlier port is left behind.
void PortRow::setPort(const LocalPortInfo& port, const QColor& accent, bool killable) {
    m_pid = port.pid;
    m_killable = killable;
    m_name->setText(port.processName);
    fitWidthToText(m_name);
    m_chip->setText(QStringLiteral("Port ") + QString::number(port.port));
    setChipColor(m_chip, accent);
    m_pidLabel->setText(QStringLiteral("PID: ") + QString::number(port.pid));
    m_kill->setVisible(killable);
}

VectorDatabaseRow::VectorDatabaseRow(QWidget* parent) : RoundedRect(withOpacity(white(), 0.02), 8, parent) {
    m_name = roleText(QString(), systemFont(11, QFont::DemiBold), LabelRole::Primary);
    m_name->setWrapAnywhere(true);
    m_port = new Text(QString(), systemFont(8, QFont::Bold, FontDesign::Monospaced), blue());
    const RowCardLayout l = aiRowCardLayout(this, 2, m_name, m_port);
    m_container = roleText(QString(), systemFont(8, QFont::Normal, FontDesign::Monospaced), LabelRole::Secondary);
    m_container->setWrapAnywhere(true);
    l.texts->addWidget(m_container);
    m_memory = roleText(QString(), systemFont(10, QFont::DemiBold, FontDesign::Monospaced), LabelRole::Primary);
    m_memory->setElideMode(Qt::ElideRight);  // the container engine's figure text
    addRowFigure(l.row, m_memory);
    m_hibernate = new TintedButton;
    m_hibernate->setObjectName(QStringLiteral("hibernateButton"));
    m_hibernate->setLabelText(QStringLiteral("Hibernate"), systemFont(8, QFont::Bold));
    m_hibernate->setPadding(QMargins(8, 4, 8, 4));
    m_hibernate->setCornerRadius(6);
    l.row->addWidget(m_hibernate, 0, Qt::AlignVCenter);
    // Sends the container id stored by the latest setDatabase call, so a row reused for another
    // container hibernates the new one.
    connect(m_hibernate, &QAbstractButton::clicked, this, [this] { emit hibernateRequested(m_containerId); });
}

void VectorDatabaseRow::setDatabase(const VectorDatabaseInfo& db, const QColor& accent) {
    m_containerId = db.containerId;
    m_name->setText(db.name);
    fitWidthToText(m_name);
    m_port->setText(QStringLiteral("Port ") + QString::number(db.port));
    m_port->setColor(accent);
    m_container->setText(QStringLiteral("Container ID: ") + db.containerId);
    m_memory->setText(db.memoryUsage);
    // The button's text takes the accent and its fill takes the accent at 15% opacity, so it
    // follows theme changes on each refresh.
    m_hibernate->setForeground(accent);
    m_hibernate->setFill(withOpacity(accent, 0.15));
}

CompanionRow::CompanionRow(QWidget* parent) : RoundedRect(withOpacity(orange(), 0.05), 8, parent) {
    m_name = new Text(QString(), systemFont(11, QFont::DemiBold), orange());
    m_name->setWrapAnywhere(true);
    m_pid = roleText(QString(), systemFont(8, QFont::Normal, FontDesign::Monospaced), LabelRole::Secondary);
    const RowCardLayout l = aiRowCardLayout(this, 2, m_name, m_pid);
    m_parent = roleText(QString(), systemFont(9), LabelRole::Secondary);
    m_parent->setWrapAnywhere(true);
    l.texts->addWidget(m_parent);
    m_memory = roleText(QString(), systemFont(10, QFont::DemiBold, FontDesign::Monospaced), LabelRole::Primary);
    addRowFigure(l.row, m_memory);
}

// Companion rows have no action of their own; the single purge button on the card covers them all.
void CompanionRow::setCompanion(const OrphanedCompanionInfo& companion) {
    m_name->setText(companion.name);
    fitWidthToText(m_name);
    m_pid->setText(QStringLiteral("PID ") + QString::number(companion.pid));
    m_parent->setText(QStringLiteral("Parent IDE: ") + companion.targetIDE);
    m_memory->setText(companion.memoryUsage);
}

// ---------------------------------------------------------------- sub-tab

ServersSubTab::ServersSubTab(const AIWorkspace& services, QWidget* parent)
    : QWidget(parent), m_services(services), m_ownPid(QCoreApplication::applicationPid()) {
    // m_ownPid starts as this process's pid, so this application's own listener gets no kill
    // button; setOwnPid can replace it.
    setAttribute(Qt::WA_TranslucentBackground);
    setObjectName(QStringLiteral("serversSubTab"));
    auto* col = vstack(14);
    setLayout(col);

    // Listening ports.
    auto* ports = vstack(8, insets(0, 10, 0, 10));
    auto* portsHeader = hstack();
    portsHeader->addWidget(aiSectionTitle(QStringLiteral("ACTIVE API PORT SENTINEL")));
    portsHeader->addStretch(1);
    m_listeners = new Text(QString(), systemFont(8, QFont::Bold), blue());
    portsHeader->addWidget(m_listeners);
    ports->addLayout(portsHeader);
    m_portsEmpty = aiEmptyLine(roleText(QStringLiteral("No active local listeners found"), systemFont(10), LabelRole::Secondary), 12);
    ports->addWidget(m_portsEmpty);
    // evaluatePorts keeps these rows matched to the service's port list, and the empty line above
    // takes their place while the list is empty.
    m_portRows = new KeyedRows(6);
    ports->addWidget(m_portRows);
    col->addLayout(ports);

    // Vector databases.
    auto* dbs = vstack(8, insets(0, 10, 0, 10));
    auto* dbHeader = hstack();
    dbHeader->addWidget(aiSectionTitle(QStringLiteral("LOCAL VECTOR DATABASES")));
    dbHeader->addStretch(1);
    m_active = new Text(QString(), systemFont(8, QFont::Bold), blue());
    dbHeader->addWidget(m_active);
    dbs->addLayout(dbHeader);
    m_dbEmpty =
        aiEmptyLine(roleText(QStringLiteral("No active local vector databases found"), systemFont(10), LabelRole::Secondary), 12);
    dbs->addWidget(m_dbEmpty);
    m_dbRows = new KeyedRows(6);
    dbs->addWidget(m_dbRows);
    col->addLayout(dbs);

    // IDE companion cleaner.
    m_companionCard = new RoundedRect(withOpacity(white(), 0.02), 12);
    m_companionCard->setObjectName(QStringLiteral("companionCard"));
    auto* card = vstack(8, insetsAll(10));
    m_companionCard->setLayout(card);
    auto* cardHeader = hstack();
    cardHeader->addWidget(aiSectionTitle(QStringLiteral("IDE COMPANION AGENT CLEANER")));
    cardHeader->addStretch(1);
    card->addLayout(cardHeader);
    auto* clean = hstack(kDefaultSpacing, insets(6, 0, 6, 0));
    clean->addWidget(new SymbolView(QStringLiteral("checkmark.shield.fill"), 10, green()), 0, Qt::AlignVCenter);
    clean->addWidget(roleText(QStringLiteral("No orphaned extension agents leaking memory"), systemFont(10), LabelRole::Secondary),
                     0, Qt::AlignVCenter);
    clean->addStretch(1);
    // wrap puts the layout inside a widget so the whole line can be shown or hidden with one call.
    m_companionsClean = wrap(clean);
    card->addWidget(m_companionsClean);
    auto* list = vstack(6);
    auto* intro = new Text(QStringLiteral("Leaked companion process(es) detected from closed IDE environments:"),
                           systemFont(9), secondaryLabel());
    intro->setWordWrap(true);
    list->addWidget(intro);
    m_companionRows = new KeyedRows(6);
    list->addWidget(m_companionRows);
    m_purge = new TintedButton;
    m_purge->setObjectName(QStringLiteral("purgeHelpersButton"));
    m_purge->setSymbol(QStringLiteral("sparkles"), 9);
    m_purge->setLabelText(QStringLiteral("Purge Orphaned Helpers"), systemFont(9, QFont::Bold));
    m_purge->setContentSpacing(kDefaultSpacing);
    m_purge->setForeground(white());
    m_purge->setPadding(QMargins(0, 6, 0, 6));
    m_purge->setCornerRadius(6);
    // Expanding horizontally makes the purge button span the full width of the card.
    m_purge->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    list->addWidget(m_purge);
    m_companionList = wrap(list);
    card->addWidget(m_companionList);
    auto* cardBox = hstack(0, insets(0, 10, 0, 10));
    cardBox->addWidget(m_companionCard);
    col->addLayout(cardBox);
    // The lambda holds a QPointer copy instead of the raw service. A click after the service is
    // destroyed then finds it null and does nothing.
    QPointer<LocalAIService> ai = services.ai;
    connect(m_purge, &QAbstractButton::clicked, this, [ai] {
        if (ai) ai->purgeOrphanedCompanions();
    });

    // Endpoint latency: follows the latency service on its own.
    m_latency = new EndpointLatencySection(services.latency, services.theme);
    col->addWidget(m_latency);
    col->addStretch(1);

    // All followed signals share one refresh whose callback redraws all three sections. The theme
    // signal is included because the accent, the chip colours and the purge button's text colour
    // all depend on the theme.
    m_refresh = new CoalescedRefresh(this, [this] { evaluate(); });
    m_refresh->follow(services.ai, &LocalAIService::activeLocalPortsChanged);
    m_refresh->follow(services.ai, &LocalAIService::activeVectorDBsChanged);
    m_refresh->follow(services.ai, &LocalAIService::orphanedAICompanionsChanged);
    m_refresh->follow(services.theme, &ThemeManager::currentThemeChanged);
    // Runs evaluate once right away, so the lists show before any signal arrives.
    refresh();
}

// Re-evaluates at once, since canKill's answer for every port row depends on this pid.
void ServersSubTab::setOwnPid(qint64 pid) {
    m_ownPid = pid;
    refresh();
}

void ServersSubTab::refresh() { m_refresh->now(); }

// The accent is read once and shared by all three sections, so they never disagree within one
// refresh.
void ServersSubTab::evaluate() {
    const QColor accent = aiAccent(m_services.theme);
    evaluatePorts(accent);
    evaluateDatabases(accent);
    evaluateCompanions(accent);
}

void ServersSubTab::evaluatePorts(const QColor& accent) {
    // With no service the list is empty, so the section falls back to its empty line.
    const QList<LocalPortInfo> ports = m_services.ai ? m_services.ai->activeLocalPorts() : QList<LocalPortInfo>();
    // The count shows even at zero, for example "0 Listeners". The databases count is hidden
    // instead when it is zero.
    m_listeners->setText(listenersText(ports.size()));
    m_listeners->setColor(accent);
    // Each port's id() becomes a text key through m_portKeys, so sync can match a row to the same
    // port across refreshes.
    QStringList ids;
    for (const auto& p : ports) ids << p.id();
    // Copied as a QPointer because the kill lambda connected to each new row outlives this call
    // and captures it by value.
    QPointer<LocalAIService> ai = m_services.ai;
    const qint64 own = m_ownPid;
    m_portRows->sync(
        m_portKeys.keysFor(ids),
        [&](int i) -> QWidget* {
            auto* row = new PortRow;
            // For example pid 1 or this application's own pid hides the kill button, while pid
            // 4321 with own pid 100 shows it.
            row->setPort(ports[i], accent, canKill(ports[i].pid, own));
            // With this as the context object, the connection ends when either the row or the
            // sub-tab is destroyed.
            connect(row, &PortRow::killRequested, this, [ai](qint32 pid) {
                if (ai) ai->killProcessOnPort(pid);
            });
            return row;
        },
        [&](QWidget* w, int i) { static_cast<PortRow*>(w)->setPort(ports[i], accent, canKill(ports[i].pid, own)); });
    // Exactly one of the rows and the empty line is visible.
    m_portRows->setVisible(!ports.isEmpty());
    m_portsEmpty->setVisible(ports.isEmpty());
}

void ServersSubTab::evaluateDatabases(const QColor& accent) {
    const QList<VectorDatabaseInfo> dbs = m_services.ai ? m_services.ai->activeVectorDBs() : QList<VectorDatabaseInfo>();
    m_active->setText(activeText(dbs.size()));
    m_active->setColor(accent);
    // With no databases, the header shows only its title.
    m_active->setVisible(!dbs.isEmpty());
    QStringList ids;
    for (const auto& d : dbs) ids << d.id();
    QPointer<LocalAIService> ai = m_services.ai;
    m_dbRows->sync(
        m_dbKeys.keysFor(ids),
        [&](int i) -> QWidget* {
            auto* row = new VectorDatabaseRow;
            row->setDatabase(dbs[i], accent);
            // Hibernate asks the service to stop the container whose id the row emits.
            connect(row, &VectorDatabaseRow::hibernateRequested, this, [ai](const QString& containerId) {
                if (ai) ai->stopVectorDatabase(containerId);
            });
            return row;
        },
        [&](QWidget* w, int i) { static_cast<VectorDatabaseRow*>(w)->setDatabase(dbs[i], accent); });
    m_dbRows->setVisible(!dbs.isEmpty());
    m_dbEmpty->setVisible(dbs.isEmpty());
}

void ServersSubTab::evaluateCompanions(const QColor& accent) {
    const QList<OrphanedCompanionInfo> list =
        m_services.ai ? m_services.ai->orphanedAICompanions() : QList<OrphanedCompanionInfo>();
    // Companions are keyed straight by pid with no text-key table, so a process that keeps its pid
    // keeps its row.
    QList<qint64> keys;
    for (const auto& c : list) keys << c.pid;
    m_companionRows->sync(
        keys,
        [&](int i) -> QWidget* {
            auto* row = new CompanionRow;
            row->setCompanion(list[i]);
            return row;
        },
        [&](QWidget* w, int i) { static_cast<CompanionRow*>(w)->setCompanion(list[i]); });
    // The border is orange at 20% opacity while leaks are listed, and transparent otherwise.
    m_companionCard->setStroke(list.isEmpty() ? QColor(Qt::transparent) : withOpacity(orange(), 0.2), 1);
    m_companionsClean->setVisible(list.isEmpty());
    m_companionList->setVisible(!list.isEmpty());
    // The accent fills the button, and readableForeground picks a text colour starting from white
    // against the accent over the current theme's popover backdrop. With no theme manager, the
    // Standard theme is assumed.
    m_purge->setFill(accent);
    const AppTheme theme = m_services.theme ? m_services.theme->currentTheme() : AppTheme(AppTheme::Standard);
    m_purge->setForeground(readableForeground(white(), accent, popoverBackdrop(theme)));
}

}  // namespace vigil
