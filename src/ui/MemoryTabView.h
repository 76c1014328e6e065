#pragma once
// The popover's Memory tab: pressure and used-share rings, the memory split
// legend (two fixed lines more in advanced mode), the first four processes
// with a memory figure drawn at random on every evaluation, and swap against
// a fixed 4.0 GB.
#include <QPointer>
#include <QWidget>

#include "ui/kit/kit.h"

namespace vigil {

class SystemStatsProvider;
class ProcessMonitor;
class RingChart;
class LegendItem;
class ProcessRow;

class MemoryTabView : public QWidget {
    Q_OBJECT
public:
    // Null services leave the view empty and still.
    MemoryTabView(SystemStatsProvider* stats, ProcessMonitor* processMonitor, QWidget* parent = nullptr);
    MemoryTabView(SystemStatsProvider& stats, ProcessMonitor& processMonitor, QWidget* parent = nullptr)
        : MemoryTabView(&stats, &processMonitor, parent) {}

    // Pure rules.
    static double usedShare(double memoryUsed, double memoryTotal);  // percent
    static double freeMemory(double memoryUsed, double memoryTotal);  // GB, never below 0
    static constexpr double kSwapScaleGB = 4.0;
    static double swapFraction(double memorySwap);
    static QString swapText(double memorySwap);

    void refresh();
    int refreshCount() const { return m_refresh->count(); }

    RingChart* pressureRing() const { return m_pressure; }
    RingChart* memoryRing() const { return m_memory; }
    QList<LegendItem*> legendLines() const;  // the lines shown, top to bottom
    kit::KeyedRows* processRows() const { return m_rows; }
    ProcessRow* processRow(int index) const;
    kit::Text* swapLabel() const { return m_swapText; }
    kit::LinearProgress* swapBar() const { return m_swapBar; }

private:
    void evaluate();

    QPointer<SystemStatsProvider> m_stats;
    QPointer<ProcessMonitor> m_monitor;
    kit::CoalescedRefresh* m_refresh;
    RingChart* m_pressure;
    RingChart* m_memory;
    LegendItem* m_app;
    LegendItem* m_wired;
    LegendItem* m_compressed;
    LegendItem* m_free;
    QWidget* m_advanced;
    LegendItem* m_kernel;
    LegendItem* m_pageOuts;
    kit::KeyedRows* m_rows;
    kit::Text* m_swapText;
    kit::LinearProgress* m_swapBar;
};

}  // namespace vigil
