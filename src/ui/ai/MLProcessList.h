#pragma once
// The AI/ML process list: the process monitor's busiest processes that look
// like AI or ML work, each a process row with its freeze/resume button, or one
// dimmed placeholder row when none is listed. Shown by the AI tab (with the
// suspended-process notice under its header) and by the AI Models page.
#include <QPointer>
#include <QWidget>

#include "services/ProcessInfoData.h"
#include "ui/ai/ai_parts.h"
#include "ui/kit/kit.h"

namespace vigil {

class ProcessMonitor;
class ProcessRow;
class ThemeManager;
class SuspendedProcessNotice;

class MLProcessList : public QWidget {
    Q_OBJECT
public:
    MLProcessList(AIHost host, ProcessMonitor* monitor, ThemeManager* theme, QWidget* parent = nullptr);

    // Pure rules.
    // Lower-cased name containing "python", "conda", "ollama" or "llama", or
    // lower-cased path containing "pytorch" or "miniconda".
    static bool isMLProcess(const QString& name, const QString& fullPath);
    // The processes that pass, in the monitor's order.
    static QList<ProcessInfoData> mlProcesses(const QList<ProcessInfoData>& processes);
    static QString cpuText(double cpuUsage) { return kit::format("%.1f%% CPU", cpuUsage); }
    static QString placeholderName(AIHost host);
    static QString placeholderValue(AIHost host);

    void refresh();

    kit::Text* title() const { return m_title; }
    SuspendedProcessNotice* notice() const { return m_notice; }
    kit::KeyedRows* rows() const { return m_rows; }
    ProcessRow* rowAt(int index) const;
    ProcessRow* placeholder() const { return m_placeholder; }

private:
    void evaluate();

    AIHost m_host;
    QPointer<ProcessMonitor> m_monitor;
    QPointer<ThemeManager> m_theme;
    kit::CoalescedRefresh* m_refresh;
    kit::Text* m_title;
    SuspendedProcessNotice* m_notice = nullptr;
    kit::KeyedRows* m_rows;
    ProcessRow* m_placeholder;
};

}  // namespace vigil
