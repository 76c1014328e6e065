#pragma once
// The state the dashboard shell shares with its pages: the services they read,
// the selected page title, and the busy and result flags of the Memory and
// Disk pages, which live as long as the shell (not as long as one page).
//
// Pages keep a pointer to the context; the shell owns it and outlives every
// page it builds. Work a page starts that must finish after the page is gone
// (a purge whose result flag the shell keeps) is parented to the context.
#include <QObject>
#include <QString>

namespace vigil {

class ThemeManager;
class SystemStatsProvider;
class ProcessMonitor;
class BuildCacheService;
class LaunchAtLoginManager;
class AutoUpdater;
class DesktopServices;

class DashboardContext : public QObject {
    Q_OBJECT
public:
    explicit DashboardContext(QObject* parent = nullptr) : QObject(parent) {}

    // Shared services (not owned). Any of them may be null in a test that
    // builds a page on its own; a page must cope with what it does not read.
    ThemeManager* themeManager = nullptr;
    SystemStatsProvider* statsProvider = nullptr;
    ProcessMonitor* processMonitor = nullptr;
    BuildCacheService* buildCache = nullptr;
    LaunchAtLoginManager* launchManager = nullptr;
    AutoUpdater* updater = nullptr;
    DesktopServices* desktop = nullptr;

    // The title of the selected page; setting it routes the shell to that page.
    QString selectedSidebarItem() const { return m_selected; }
    void setSelectedSidebarItem(const QString& title) {
        if (title == m_selected) return;
        m_selected = title;
        emit selectedSidebarItemChanged(title);
    }

    // Memory page flags.
    bool isOptimizingMemory = false;
    bool showMemorySuccess = false;
    double purgedAmount = 0;
    // Disk page flags.
    bool isScanningJunk = false;
    bool isCleaningJunk = false;
    bool showJunkSuccess = false;
    double junkFoundInGB = 0;
    bool isScanningHF = false;
    bool isPurgingHF = false;
    bool showHFSuccess = false;

    // Call after changing any of the page flags above: the page showing them
    // (if any) redraws.
    void notifyPageStateChanged() { emit pageStateChanged(); }

signals:
    void selectedSidebarItemChanged(const QString& title);
    void pageStateChanged();

private:
    QString m_selected;
};

}  // namespace vigil
