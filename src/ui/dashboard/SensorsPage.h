#pragma once
// The dashboard's Sensors page: the SoC tile, three gauges, the sensor rows
// (three more in advanced mode) and the thermal forecast on the left; the
// load history, the per-core graph, the ten busiest processes with freeze
// buttons and the tips on the right. Figures update in place once per
// sample; the process list follows the monitor's ticks.
#include <QList>
#include <QPointer>
#include <QWidget>

#include "ui/kit/kit.h"

namespace vigil {

class DashboardContext;
class SystemStatsProvider;
class ProcessMonitor;
class ThemeManager;
class SensorCircle;
class SensorRow;
class SparklineView;
class CoreUsageGraphView;
class ProcessRow;
class ActionTipsView;

class SensorsPage : public QWidget {
    Q_OBJECT
public:
    explicit SensorsPage(DashboardContext& ctx, QWidget* parent = nullptr);

    // Tests act as if the application had this pid.
    void setOwnPid(qint64 pid);
    void refresh();
    int figureRefreshCount() const { return m_figures->count(); }
    int processRefreshCount() const { return m_processes->count(); }

    kit::Text* socValue() const { return m_socValue; }
    QList<SensorCircle*> gauges() const { return m_gauges; }
    // The sensor rows shown, top to bottom (eight in advanced mode).
    QList<SensorRow*> sensorRows() const;
    QWidget* advancedDivider() const { return m_advancedDivider; }
    kit::Text* forecast() const { return m_forecast; }
    SparklineView* sparkline() const { return m_sparkline; }
    CoreUsageGraphView* coreGraph() const { return m_coreGraph; }
    kit::KeyedRows* processRows() const { return m_rows; }
    ProcessRow* processRow(int index) const;
    ActionTipsView* tips() const { return m_tips; }

private:
    void evaluateFigures();
    void evaluateProcesses();

    QPointer<SystemStatsProvider> m_stats;
    QPointer<ProcessMonitor> m_monitor;
    QPointer<ThemeManager> m_theme;
    qint64 m_ownPid;
    kit::CoalescedRefresh* m_figures;
    kit::CoalescedRefresh* m_processes;

    kit::Text* m_socValue;
    QList<SensorCircle*> m_gauges;
    QList<SensorRow*> m_rowsBasic;
    QWidget* m_advanced;
    QWidget* m_advancedDivider;
    QList<SensorRow*> m_rowsAdvanced;
    kit::SymbolView* m_forecastSymbol;
    kit::RoundedRect* m_forecastBox;
    kit::Text* m_forecast;
    SparklineView* m_sparkline;
    CoreUsageGraphView* m_coreGraph;
    kit::KeyedRows* m_rows;
    ActionTipsView* m_tips;
};

}  // namespace vigil
