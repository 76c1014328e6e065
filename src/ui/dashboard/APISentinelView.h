#pragma once
// The "API Sentinel" dashboard page: the local model proxy's switch, status
// and counters, and the listening local ports with their connect latency and
// a kill button per process.
#include <QHash>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "services/PortLatencyInfo.h"

namespace vigil {

class LocalAIService;
class LocalAPILatencyService;
class LocalAPIProxyService;
class SystemStatsProvider;
class ThemeManager;
class DashboardContext;

namespace kit {
class CoalescedRefresh;
class KeyedRows;
class RoundedRect;
class SymbolView;
class Text;
class ToggleSwitch;
}  // namespace kit

// What a port row's latency column shows.
struct LatencyDisplay {
    enum class Tone { Green, Orange, Red };
    QString text;
    Tone tone = Tone::Red;
};

// "%.1f ms" for an online port, green below 5.0 ms (the unrounded value
// decides) and orange from 5.0 on; "Offline" in red for any other status.
LatencyDisplay latencyDisplay(const PortLatencyInfo& info);
// The "PID %d" line shows for a pid of 1 or more.
bool showsPidLine(qint32 pid);
// The kill button shows for a pid of 2 or more that is not this application's
// own (its proxy listener is in the list too).
bool showsKillButton(qint32 pid, qint64 ownPid);
// "Routing Port 11430 🚀" while the proxy runs, else "Offline / Bypassed 💤".
QString proxyStatusText(bool running);

class APISentinelView : public QWidget {
    Q_OBJECT
public:
    static constexpr quint16 kProxyPort = 11430;

    struct Services {
        SystemStatsProvider* stats = nullptr;  // held; nothing on the page reads it
        ThemeManager* themeManager = nullptr;
        LocalAPILatencyService* latency = nullptr;
        LocalAPIProxyService* proxy = nullptr;
        LocalAIService* localAI = nullptr;  // kills go through it
        qint64 ownPid = 0;
    };
    // Every service must be given (the dashboard passes the shared instances).
    explicit APISentinelView(const Services& services, QWidget* parent = nullptr);

    // The proxy switch's state.
    bool isProxyEnabled() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void onProxySwitch(bool on);
    void refresh();
    void syncRows();
    void killPid(qint32 pid);
    QWidget* makeRow(const PortLatencyInfo& info);
    void updateRow(QWidget* row, const PortLatencyInfo& info);

    Services m_services;
    kit::CoalescedRefresh* m_refresh = nullptr;
    kit::SymbolView* m_headerSymbol = nullptr;
    kit::Text* m_headerTitle = nullptr;
    kit::Text* m_proxyCaption = nullptr;
    kit::Text* m_portsCaption = nullptr;
    kit::Text* m_status = nullptr;
    kit::ToggleSwitch* m_switch = nullptr;
    QWidget* m_counters = nullptr;
    kit::Text* m_requestsLabel = nullptr;
    kit::Text* m_requestCount = nullptr;
    kit::Text* m_modelLabel = nullptr;
    kit::Text* m_lastModel = nullptr;
    kit::SymbolView* m_shield = nullptr;
    kit::Text* m_note = nullptr;
    kit::RoundedRect* m_empty = nullptr;
    kit::SymbolView* m_emptySymbol = nullptr;
    kit::Text* m_emptyText = nullptr;
    kit::KeyedRows* m_rows = nullptr;
    QHash<QString, qint64> m_rowKeys;  // "id#occurrence" -> row key
    qint64 m_nextRowKey = 1;
};

QWidget* makeAPISentinelPage(DashboardContext& ctx);

}  // namespace vigil
