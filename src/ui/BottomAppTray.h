#pragma once
// The bar at the foot of the popover: five tab buttons and the Open Dashboard
// button above, and a launcher for the applications behind the busiest
// processes below.
#include <QAbstractButton>
#include <QIcon>
#include <QList>
#include <QWidget>

class QHBoxLayout;

namespace vigil {

class ProcessMonitor;
class TabSelection;
class TabBarButton;

class BottomAppTray : public QWidget {
    Q_OBJECT
public:
    // What the launcher shows of one process.
    struct LauncherEntry {
        int pid = 0;
        QString name;
        QString fullPath;
        QIcon icon;  // null when the process has no icon

        bool operator==(const LauncherEntry& o) const {
            return pid == o.pid && name == o.name && fullPath == o.fullPath && icon.cacheKey() == o.icon.cacheKey();
        }
    };

    BottomAppTray(TabSelection* selectedTab, ProcessMonitor* processMonitor, QWidget* parent = nullptr);

    QList<TabBarButton*> tabButtons() const { return m_tabButtons; }
    QAbstractButton* openDashboardButton() const { return m_openDashboard; }
    QList<QAbstractButton*> launcherButtons() const;

    // Shows one launcher button for each of the first five entries.
    void setProcesses(const QList<LauncherEntry>& processes);

    // What a launcher button does: opens the application behind the process.
    static void openApplication(const QString& fullPath);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void reloadFromMonitor();

    TabSelection* m_selectedTab;
    ProcessMonitor* m_processMonitor;
    QList<TabBarButton*> m_tabButtons;
    QAbstractButton* m_openDashboard = nullptr;
    QWidget* m_launcherRow = nullptr;
    QHBoxLayout* m_launcherLayout = nullptr;
};

}  // namespace vigil
