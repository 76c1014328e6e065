#pragma once
// The popover's Network tab: upload and download rates, a sparkline of the
// processor history, the address card, and the first four processes with
// upload and download figures drawn at random on every evaluation.
#include <QPointer>
#include <QWidget>

#include "ui/kit/kit.h"

namespace vigil {

class SystemStatsProvider;
class ProcessMonitor;
class ProcessColumnsRow;
class SparklineView;

class NetworkTabView : public QWidget {
    Q_OBJECT
public:
    // Null services leave the view empty and still.
    NetworkTabView(SystemStatsProvider* stats, ProcessMonitor* processMonitor, QWidget* parent = nullptr);
    NetworkTabView(SystemStatsProvider& stats, ProcessMonitor& processMonitor, QWidget* parent = nullptr)
        : NetworkTabView(&stats, &processMonitor, parent) {}

    void refresh();
    int refreshCount() const { return m_refresh->count(); }

    kit::Text* uploadRate() const { return m_upload; }
    kit::Text* downloadRate() const { return m_download; }
    SparklineView* sparkline() const { return m_sparkline; }
    kit::Text* publicAddress() const { return m_public; }
    kit::Text* localAddress() const { return m_local; }
    kit::KeyedRows* processRows() const { return m_rows; }
    ProcessColumnsRow* processRow(int index) const;

private:
    void evaluate();

    QPointer<SystemStatsProvider> m_stats;
    QPointer<ProcessMonitor> m_monitor;
    kit::CoalescedRefresh* m_refresh;
    kit::Text* m_upload;
    kit::Text* m_download;
    SparklineView* m_sparkline;
    kit::Text* m_public;
    kit::Text* m_local;
    kit::KeyedRows* m_rows;
};

}  // namespace vigil
