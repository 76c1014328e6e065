#pragma once
// The cyan hint shown while one of the listed AI/ML processes is frozen. It
// follows the process monitor itself and takes no room while absent.
#include <QPointer>
#include <QWidget>

#include "services/ProcessInfoData.h"
#include "ui/kit/kit.h"

namespace vigil {

class ProcessMonitor;

class SuspendedProcessNotice : public QWidget {
    Q_OBJECT
public:
    // padding: the room kept around the notice inside its host.
    SuspendedProcessNotice(ProcessMonitor* monitor, QMargins padding, QWidget* parent = nullptr);

    static const QString& noticeText();
    // Shown while some process that passes the AI/ML filter is frozen.
    static bool isShown(const QList<ProcessInfoData>& processes);

    void refresh();
    kit::Text* label() const { return m_text; }
    kit::RoundedRect* box() const { return m_box; }

private:
    void evaluate();

    QPointer<ProcessMonitor> m_monitor;
    kit::CoalescedRefresh* m_refresh;
    kit::RoundedRect* m_box;
    kit::Text* m_text;
};

}  // namespace vigil
