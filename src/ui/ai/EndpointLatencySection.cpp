/*
 * Shows the latency service's current list of probed ports as rows under a header, and redraws
 * them when that list or the theme changes. evaluate syncs the rows through KeyedRows, keyed by
 * each entry's id(). LatencyRow::setEntry colours its pill from the status alone, using the
 * section's static rules. The rows have no signals, so nothing here acts on a port.
 */
#include "ui/ai/EndpointLatencySection.h"

#include "services/LocalAPILatencyService.h"
#include "services/ThemeManager.h"

namespace vigil {

using namespace kit;

// For example, status "Online" with 3.14159 ms shows "3.14 ms"; any other status shows "Offline"
// and ignores the measured figure.
QString EndpointLatencySection::latencyText(const QString& status, double latencyMs) {
    return isOnline(status) ? format("%.2f ms", latencyMs) : QStringLiteral("Offline");
}

QColor EndpointLatencySection::pillColor(const QString& status) { return isOnline(status) ? green() : red(); }

LatencyRow::LatencyRow(QWidget* parent) : RoundedRect(withOpacity(white(), 0.02), 8, parent) {
    m_name = roleText(QString(), systemFont(11, QFont::DemiBold), LabelRole::Primary);
    m_name->setWrapAnywhere(true);
    m_port = new Text(QString(), systemFont(9, QFont::Bold, FontDesign::Monospaced), blue());
    const RowCardLayout l = aiRowCardLayout(this, 1, m_name, m_port);
    // The pill is created without a fill colour and its text starts green; setEntry sets the real
    // colours, so a row is complete only after its first setEntry.
    m_pill = new RoundedRect(QColor(), 6);
    auto* pillRow = hstack(4, QMargins(8, 3, 8, 3));
    m_pill->setLayout(pillRow);
    m_dot = new Dot(green(), 5);
    m_latency = new Text(QString(), systemFont(10, QFont::Bold, FontDesign::Monospaced), green());
    pillRow->addWidget(m_dot, 0, Qt::AlignVCenter);
    pillRow->addWidget(m_latency, 0, Qt::AlignVCenter);
    l.row->addWidget(m_pill, 0, Qt::AlignVCenter);
}

void LatencyRow::setEntry(const PortLatencyInfo& entry, const QColor& accent) {
    m_name->setText(entry.processName);
    fitWidthToText(m_name);
    // The port gets a leading colon, so port 8080 reads ":8080".
    m_port->setText(QStringLiteral(":") + QString::number(entry.port));
    m_port->setColor(accent);
    // One colour, green or red, drives the latency text, the dot and a 12 % tint used as the
    // pill's fill.
    const QColor pill = EndpointLatencySection::pillColor(entry.status);
    m_latency->setText(EndpointLatencySection::latencyText(entry.status, entry.latencyMs));
    m_latency->setColor(pill);
    m_dot->setColor(pill);
    m_pill->setFill(withOpacity(pill, 0.12));
}

EndpointLatencySection::EndpointLatencySection(LocalAPILatencyService* latency, ThemeManager* theme, QWidget* parent)
    : QWidget(parent), m_latency(latency), m_theme(theme) {
    setAttribute(Qt::WA_TranslucentBackground);
    setObjectName(QStringLiteral("endpointLatencySection"));
    auto* col = vstack(8, insets(0, 10, 0, 10));
    setLayout(col);
    auto* header = hstack();
    m_symbol = new SymbolView(QStringLiteral("waveform.path.ecg"), 12, blue());
    m_title = aiSectionTitle(QStringLiteral("LOCAL WORKSPACE ENDPOINT LATENCY"));
    header->addWidget(m_symbol);
    header->addWidget(m_title);
    header->addStretch(1);
    col->addLayout(header);
    m_empty = aiEmptyLine(
        roleText(QStringLiteral("No active local development servers to profile"), systemFont(9), LabelRole::Secondary), 8);
    col->addWidget(m_empty);
    m_rows = new KeyedRows(6);
    col->addWidget(m_rows);

    m_refresh = new CoalescedRefresh(this, [this] { evaluate(); });
    m_refresh->follow(latency, &LocalAPILatencyService::activePortLatenciesChanged);
    m_refresh->follow(theme, &ThemeManager::currentThemeChanged);
    refresh();
}

void EndpointLatencySection::refresh() { m_refresh->now(); }

// A missing latency service counts as an empty list, which hides the rows and shows the empty
// line; the header symbol still takes the accent.
void EndpointLatencySection::evaluate() {
    const QColor accent = aiAccent(m_theme);
    m_symbol->setColor(accent);
    const QList<PortLatencyInfo> list = m_latency ? m_latency->activePortLatencies() : QList<PortLatencyInfo>();
    QStringList ids;
    for (const auto& e : list) ids << e.id();
    m_rows->sync(
        m_keys.keysFor(ids),
        [&](int i) -> QWidget* {
            auto* row = new LatencyRow;
            row->setEntry(list[i], accent);
            return row;
        },
        [&](QWidget* w, int i) { static_cast<LatencyRow*>(w)->setEntry(list[i], accent); });
    m_rows->setVisible(!list.isEmpty());
    m_empty->setVisible(list.isEmpty());
}

}  // namespace vigil
