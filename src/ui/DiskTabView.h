#pragma once
// The popover's Disk tab: the used share of the home volume as a small ring,
// the volume's free space, the read and write rates, a band, a line repeating
// both rates, and the first four processes with read and write figures drawn
// at random on every evaluation.
#include <QPointer>
#include <QWidget>

#include "ui/kit/kit.h"

namespace vigil {

class SystemStatsProvider;
class ProcessMonitor;
class ProcessColumnsRow;

class DiskTabView : public QWidget {
    Q_OBJECT
public:
    // Null services leave the view empty and still.
    DiskTabView(SystemStatsProvider* stats, ProcessMonitor* processMonitor, QWidget* parent = nullptr);
    DiskTabView(SystemStatsProvider& stats, ProcessMonitor& processMonitor, QWidget* parent = nullptr)
        : DiskTabView(&stats, &processMonitor, parent) {}

    // Pure rules.
    static double usedShare(double diskUsed, double diskTotal);  // 0..1 (not clamped)
    static QString ringNumberText(double diskUsed, double diskTotal);
    static QString availableText(double diskUsed, double diskTotal);

    void refresh();
    int refreshCount() const { return m_refresh->count(); }

    kit::RingView* usageRing() const { return m_ring; }
    kit::Text* ringNumber() const { return m_ringNumber; }
    kit::Text* availableLabel() const { return m_available; }
    kit::Text* readRate() const { return m_read; }
    kit::Text* writeRate() const { return m_write; }
    kit::Text* rateLine() const { return m_rateLine; }
    kit::Text* writeLine() const { return m_writeLine; }
    kit::KeyedRows* processRows() const { return m_rows; }
    ProcessColumnsRow* processRow(int index) const;

private:
    void evaluate();

    QPointer<SystemStatsProvider> m_stats;
    QPointer<ProcessMonitor> m_monitor;
    kit::CoalescedRefresh* m_refresh;
    kit::RingView* m_ring;
    kit::Text* m_ringNumber;
    kit::Text* m_available;
    kit::Text* m_read;
    kit::Text* m_write;
    kit::Text* m_rateLine;
    kit::Text* m_writeLine;
    kit::KeyedRows* m_rows;
};

}  // namespace vigil
