#pragma once
// The popover's AI tab (tab 4): the local AI workspace. For now it shows the
// tab's header and its four sub-tab buttons; the sub-tabs' content comes with
// the AI workspace screens.
#include <QAbstractButton>
#include <QList>
#include <QWidget>

namespace vigil {

class SystemStatsProvider;
class ProcessMonitor;
class LocalAIService;

class AITabView : public QWidget {
    Q_OBJECT
public:
    AITabView(SystemStatsProvider* stats, ProcessMonitor* processMonitor, QWidget* parent = nullptr);

    int selectedSubTab() const { return m_selectedSubTab; }
    void setSelectedSubTab(int index);
    QList<QAbstractButton*> subTabButtons() const { return m_subTabButtons; }

private:
    SystemStatsProvider* m_stats;
    ProcessMonitor* m_processMonitor;
    LocalAIService* m_aiService;
    bool m_advancedMode;
    bool m_smartPauseEnabled;
    int m_selectedSubTab = 0;
    QList<QAbstractButton*> m_subTabButtons;
};

}  // namespace vigil
