#pragma once
// The application delegate: builds the status item, the popover and the
// dashboard window at launch, then reacts to clicks on the status item, to the
// named notifications and to the application losing activation.
#include <QImage>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

#include <QMenu>

class QTimer;

#include "app/app_windows.h"

namespace vigil {

class StatusItem;
class SystemStatsProvider;
class ProcessMonitor;
class PingService;
class ThemeManager;

class AppDelegate : public QObject {
    Q_OBJECT
public:
    struct Options {
        // Makes the status item; the default is the tray icon.
        std::function<std::unique_ptr<StatusItem>()> makeStatusItem;
        // The host the ping service measures; empty: its fixed public default.
        QString pingHost;
    };

    explicit AppDelegate(QObject* parent = nullptr);
    AppDelegate(Options options, QObject* parent = nullptr);
    ~AppDelegate() override;

    // The launch sequence.
    void applicationDidFinishLaunching();

    // The dashboard page the launch opens instead of the default one; set
    // before the launch sequence.
    void setLaunchPage(const QString& title) { m_launchPage = title; }
    // Opens the popover on the given tab (and the AI tab's sub-tab), anchored
    // under the status item (see handleOpenPopover() for an icon the tray has
    // not placed yet) or at the cursor without one. It stays open until
    // toggled or closed, whatever the activation does: a screen opened this
    // way is being watched or measured.
    void openPopoverOnTab(int tab, std::optional<int> aiSubTab = std::nullopt);

    // A click on the status item's button.
    enum class Click { Left, Right };
    void handleStatusItemAction(Click click);

    // Opens a new dashboard window; userInfo is the notification's user info,
    // absent when reached without a notification.
    void showSettings(const std::optional<QVariantMap>& userInfo = std::nullopt);

    void togglePopover();
    // Opens the popover unless it is shown. Under the tray icon; where the
    // tray has not placed the icon yet (at launch the tray host may take
    // seconds), at the top-right corner of the screen, above the other
    // windows, until the icon has its place, then under it. Without a tray
    // icon at the pointer.
    void handleOpenPopover();
    void handleClosePopover();

    // The stand-in for the global mouse monitor: called when the application's
    // activation changes (a click in another application deactivates it).
    void handleApplicationStateChanged(Qt::ApplicationState state);

    // The page title a dashboard opening shows for the given user info.
    static QString dashboardPageFor(const std::optional<QVariantMap>& userInfo);

    // State, for the status item's label and for checks.
    bool isPopoverShown() const;
    // Whether the status item has a button in a tray.
    bool hasTrayButton() const;
    // What the popover opens under: the tray icon's rectangle, or an empty
    // one where there is no tray icon or the tray has not placed it yet.
    QRect popoverAnchor() const;
    // Whether the shown popover waits for the tray to place the icon, to
    // move under it.
    bool isPopoverAwaitingIcon() const;
    bool hasEventMonitor() const { return m_eventMonitor.has_value(); }
    StatusItem* statusItem() const { return m_statusItem.get(); }
    // The hidden 70 x 22 status-bar label drawn into the status item.
    QWidget* statusLabel() const { return m_statusLabel; }
    PopoverWindow* popover() const { return m_popover; }
    DashboardWindow* dashboardWindow() const { return m_dashboardWindow; }
    QMenu* lastStatusMenu() const { return m_lastStatusMenu; }
    SystemStatsProvider* stats() const { return m_stats; }
    ProcessMonitor* processMonitor() const { return m_processMonitor; }
    PingService* pingService() const { return m_pingService; }
    ThemeManager* themeManager() const { return m_themeManager; }

    // The status item's tooltip: the figures the label shows.
    // The status item's image: the 70 x 22 label, or only its load ring when the
    // tray's slot is narrower than the label.
    static QPixmap statusImage(QWidget* label, const QSize& slot);
    static QString statusToolTip(double cpuUsage, double socTemperature, int batteryPercentage, bool charging);

    // Renders the status-bar label into the status item (image and tooltip).
    void refreshStatusImage();

private slots:
    void scheduleStatusRefresh();

private:
    // How an opening came about: a click on the tray icon (the pointer is on
    // the icon), a click on the sidebar's name standing in for a missing tray
    // icon, or a request of the application (launch, tour).
    enum class Opener { TrayClick, SidebarName, Request };
    void flipPopover(Opener opener, const QRect& item = {});
    void openPopover(Opener opener, const QRect& item = {});
    void showPopoverWindow(Opener opener, const QRect& item);
    void followIconPlace();
    void closePopover();
    void installStatusLabel();

    Options m_options;
    std::unique_ptr<StatusItem> m_statusItem;
    PopoverWindow* m_popover = nullptr;
    std::optional<QMetaObject::Connection> m_eventMonitor;
    QTimer* m_iconPlaceWatch = nullptr;  // asks for the icon's place while the popover waits for it
    int m_iconPlaceChecks = 0;
    SystemStatsProvider* m_stats = nullptr;
    ProcessMonitor* m_processMonitor = nullptr;
    PingService* m_pingService = nullptr;
    ThemeManager* m_themeManager = nullptr;
    QPointer<DashboardWindow> m_dashboardWindow;

    QPointer<QMenu> m_lastStatusMenu;
    QWidget* m_statusLabel = nullptr;  // the hidden 70 x 22 label rendered into the tray icon
    bool m_statusRefreshQueued = false;
    QString m_launchPage;
    QImage m_lastStatusPixels;  // what the status item shows now
    QSize m_statusSlot;  // the tray slot's size, asked for every tenth refresh
    int m_statusSlotAge = 0;
    QString m_lastStatusTip;
};

}  // namespace vigil
