#pragma once
// The Servers sub-tab's last section: the connect latency of every listening
// local port as the latency service last measured it, each with a green
// (online) or red (offline) pill. It has no button.
#include <QPointer>
#include <QWidget>

#include "services/PortLatencyInfo.h"
#include "ui/ai/ai_parts.h"
#include "ui/kit/kit.h"

namespace vigil {

// One probed port.
class LatencyRow : public kit::RoundedRect {
    Q_OBJECT
public:
    explicit LatencyRow(QWidget* parent = nullptr);
    void setEntry(const PortLatencyInfo& entry, const QColor& accent);
    kit::Text* nameLabel() const { return m_name; }
    kit::Text* portLabel() const { return m_port; }
    kit::RoundedRect* pill() const { return m_pill; }
    kit::Dot* pillDot() const { return m_dot; }
    kit::Text* latencyLabel() const { return m_latency; }

private:
    kit::Text* m_name;
    kit::Text* m_port;
    kit::RoundedRect* m_pill;
    kit::Dot* m_dot;
    kit::Text* m_latency;
};

class EndpointLatencySection : public QWidget {
    Q_OBJECT
public:
    EndpointLatencySection(LocalAPILatencyService* latency, ThemeManager* theme, QWidget* parent = nullptr);

    // Pure rules: online exactly when the status reads "Online" (letter case
    // included); online shows the latency as "%.2f ms", anything else "Offline".
    static bool isOnline(const QString& status) { return status == QLatin1String("Online"); }
    static QString latencyText(const QString& status, double latencyMs);
    static QColor pillColor(const QString& status);

    void refresh();
    kit::SymbolView* headerSymbol() const { return m_symbol; }
    kit::Text* title() const { return m_title; }
    QWidget* emptyLine() const { return m_empty; }
    kit::KeyedRows* rows() const { return m_rows; }
    LatencyRow* rowAt(int i) const { return static_cast<LatencyRow*>(m_rows->rowAt(i)); }

private:
    void evaluate();

    QPointer<LocalAPILatencyService> m_latency;
    QPointer<ThemeManager> m_theme;
    kit::CoalescedRefresh* m_refresh;
    TextKeys m_keys;
    kit::SymbolView* m_symbol;
    kit::Text* m_title;
    QWidget* m_empty;
    kit::KeyedRows* m_rows;
};

}  // namespace vigil
