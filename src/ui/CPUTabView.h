#pragma once
// The popover's CPU tab: clock text and SoC temperature, the load sparkline,
// the fixed user/system split, the per-core ring graph, the advanced hardware
// box, the fixed graphics panel and the first four processes with freeze
// buttons. Colours follow the current theme.
#include <QPointer>
#include <QWidget>

#include "ui/kit/kit.h"

namespace vigil {

class SystemStatsProvider;
class ProcessMonitor;
class SparklineView;
class CoreUsageGraphView;
class ProcessRow;

class CPUTabView : public QWidget {
    Q_OBJECT
public:
    // Null services leave the view empty and still.
    CPUTabView(SystemStatsProvider* stats, ProcessMonitor* processMonitor, QWidget* parent = nullptr);
    CPUTabView(SystemStatsProvider& stats, ProcessMonitor& processMonitor, QWidget* parent = nullptr)
        : CPUTabView(&stats, &processMonitor, parent) {}

    // Pure rules.
    static QString headerText(double socTemperature);
    static QString userShareText(double cpuUsage) { return kit::format("%.0f%%", cpuUsage * 0.6); }
    static QString systemShareText(double cpuUsage) { return kit::format("%.0f%%", cpuUsage * 0.4); }
    static QString fanText(const QList<double>& fanRPMs);
    static QString throttlingText(double throttlingStatus);
    static QString gpuTemperatureText(double gpuTemperature);
    // Whether a row for this pid gets a freeze button.
    static bool canFreeze(qint64 pid, qint64 ownPid) { return pid >= 2 && pid != ownPid; }
    static const QString& rowHelpText();

    void refresh();
    int refreshCount() const { return m_refresh->count(); }

    kit::Text* cpuTitle() const { return m_cpuTitle; }
    kit::Text* header() const { return m_header; }
    SparklineView* sparkline() const { return m_sparkline; }
    kit::Text* userShare() const { return m_user; }
    kit::Text* systemShare() const { return m_system; }
    CoreUsageGraphView* coreGraph() const { return m_graph; }
    QWidget* advancedBox() const { return m_advanced; }
    kit::Text* fanValue() const { return m_fan; }
    kit::Text* throttlingValue() const { return m_throttle; }
    kit::Text* gpuTempValue() const { return m_gpuTemp; }
    const QList<kit::RingView*>& gpuRings() const { return m_gpuRings; }
    kit::Text* processesTitle() const { return m_procTitle; }
    kit::Text* pausedNote() const { return m_paused; }
    kit::KeyedRows* processRows() const { return m_rows; }
    ProcessRow* processRow(int index) const;

    // The pid treated as this application's own (tests may change it).
    void setOwnPid(qint64 pid) { m_ownPid = pid; }

private:
    void evaluate();

    QPointer<SystemStatsProvider> m_stats;
    QPointer<ProcessMonitor> m_monitor;
    qint64 m_ownPid;
    kit::CoalescedRefresh* m_refresh;
    kit::Text* m_cpuTitle;
    kit::Text* m_header;
    SparklineView* m_sparkline;
    kit::Dot* m_userDot;
    kit::Dot* m_systemDot;
    kit::Text* m_user;
    kit::Text* m_system;
    CoreUsageGraphView* m_graph;
    QWidget* m_advanced;
    kit::Text* m_fan;
    kit::Text* m_throttle;
    kit::Text* m_gpuTemp;
    kit::Text* m_gpuTitle;
    QList<kit::RingView*> m_gpuRings;
    kit::Text* m_procTitle;
    kit::Text* m_paused;
    kit::KeyedRows* m_rows;
};

}  // namespace vigil
