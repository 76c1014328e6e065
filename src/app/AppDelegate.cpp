#include "app/AppDelegate.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeySequence>
#include <QLayout>
#include <QMenu>
#include <QPainter>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "app/app_windows.h"
#include "app/status_item.h"
#include "core/notification_center.h"
#include "ui/AITabView.h"
#include "ui/PopoverView.h"
#include "ui/SettingsView.h"

#include "services/SystemStatsProvider.h"
#include "services/ProcessMonitor.h"
#include "services/PingService.h"
#include "services/ThemeManager.h"
#include "ui/MenuBarView.h"

namespace vigil {

AppDelegate::AppDelegate(QObject* parent) : AppDelegate(Options{}, parent) {}

AppDelegate::AppDelegate(Options options, QObject* parent) : QObject(parent), m_options(std::move(options)) {
    if (!m_options.makeStatusItem)
        m_options.makeStatusItem = [] { return std::make_unique<SystemTrayStatusItem>(); };
}

AppDelegate::~AppDelegate() {
    delete m_dashboardWindow.data();
    delete m_popover;
    delete m_statusLabel;
}

void AppDelegate::applicationDidFinishLaunching() {
    auto& center = NotificationCenter::defaultCenter();
    // 1. Screens open the dashboard through this notification.
    center.addObserver(Notifications::OpenDashboard, this,
                       [this](const QVariantMap& info) { showSettings(info); });

    // 2-5. The services: the telemetry provider's first access starts its
    // sampling; the monitor and the ping service start their own timers.
    m_stats = &SystemStatsProvider::shared();
    m_processMonitor = new ProcessMonitor(this);
    m_pingService = m_options.pingHost.isEmpty() ? new PingService(this)
                                                 : new PingService(m_options.pingHost, this);
    m_themeManager = &ThemeManager::shared();

    // 6-7. The status item with the live label and the click handling.
    m_statusItem = m_options.makeStatusItem();
    if (m_statusItem && m_statusItem->hasButton()) {
        installStatusLabel();
        connect(m_statusItem.get(), &StatusItem::leftMouseUp, this, [this] { handleStatusItemAction(Click::Left); });
        connect(m_statusItem.get(), &StatusItem::rightMouseUp, this, [this] { handleStatusItemAction(Click::Right); });
    }

    // 8-9. The popover and its view, built once and kept.
    auto* view = new PopoverView(m_stats, m_processMonitor, m_pingService, m_themeManager);
    m_popover = new PopoverWindow(view);
    connect(m_popover, &PopoverWindow::escapePressed, this, [this] {
        if (isPopoverShown()) closePopover();
    });

    // 10.
    center.addObserver(Notifications::OpenPopover, this, [this](const QVariantMap&) { handleOpenPopover(); });
    center.addObserver(Notifications::ClosePopover, this, [this](const QVariantMap&) { handleClosePopover(); });

    // 11. The dashboard opens at every launch.
    if (m_launchPage.isEmpty())
        showSettings();
    else
        showSettings(QVariantMap{{QStringLiteral("tab"), m_launchPage}});
}

void AppDelegate::installStatusLabel() {
    if (m_stats) {
        auto* label = new MenuBarView(*m_stats);
        label->setAttribute(Qt::WA_DontShowOnScreen, true);
        label->setFixedSize(70, 22);
        label->refresh();  // drops what does not fit the 70-pixel slot
        // The label follows the figures it shows and evaluates once per sample;
        // the image is drawn after each evaluation.
        connect(label, &MenuBarView::contentChanged, this, &AppDelegate::scheduleStatusRefresh);
        m_statusLabel = label;
    }
    refreshStatusImage();
}

void AppDelegate::scheduleStatusRefresh() {
    // Several figures change in one sample: render once after it.
    if (m_statusRefreshQueued) return;
    m_statusRefreshQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_statusRefreshQueued = false;
        refreshStatusImage();
    });
}

void AppDelegate::refreshStatusImage() {
    if (!m_statusItem || !m_statusItem->hasButton()) return;
    // The tray is handed a new image or tooltip only when what it shows changed.
    // Asking the tray host where the icon sits is a round trip to the display
    // server; the slot's shape hardly ever changes, so it is asked again only
    // every tenth refresh (and each time while the icon has no place yet).
    if (m_statusSlot.isEmpty() || ++m_statusSlotAge >= 10) {
        m_statusSlot = m_statusItem->buttonGeometry().size();
        m_statusSlotAge = 0;
    }
    const QPixmap image = statusImage(m_statusLabel, m_statusSlot);
    const QImage pixels = image.toImage();
    if (pixels != m_lastStatusPixels || m_lastStatusPixels.isNull()) {
        m_lastStatusPixels = pixels;
        m_statusItem->setImage(image);
    }
    QString tip = QStringLiteral("Vigilometer");
    if (m_stats) {
        tip = statusToolTip(m_stats->cpuUsage(), m_stats->socTemperature(), m_stats->batteryPercentage(),
                            m_stats->batteryIsCharging());
    }
    if (tip != m_lastStatusTip) {
        m_lastStatusTip = tip;
        m_statusItem->setToolTip(tip);
    }
}

QPixmap AppDelegate::statusImage(QWidget* label, const QSize& slot) {
    const QSize host(70, 22);
    // Tray hosts that give every icon a square slot would squeeze the whole
    // label into it past reading; those get the load ring alone, filling the
    // slot, and the figures stay in the tooltip.
    const bool square = slot.isValid() && slot.width() < host.width();
    const QSize size = square ? QSize(host.height(), host.height()) : host;
    // Drawn at twice the resolution so that the tray can scale it down crisply.
    QPixmap image(size * 2);
    image.setDevicePixelRatio(2.0);
    image.fill(Qt::transparent);
    if (!label) return image;
    auto* menuBar = qobject_cast<MenuBarView*>(label);
    QWidget* ring = menuBar ? menuBar->loadRing() : nullptr;
    if (ring && label->layout()) label->layout()->activate();  // the label is never shown
    if (square && ring && ring->width() > 0 && ring->height() > 0) {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing, true);
        const qreal scale = (size.height() - 2.0) / std::max(ring->width(), ring->height());
        painter.translate(size.width() / 2.0, size.height() / 2.0);
        painter.scale(scale, scale);
        painter.translate(-ring->width() / 2.0, -ring->height() / 2.0);
        ring->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    } else {
        label->render(&image, QPoint(), QRegion(QRect(QPoint(), host)), QWidget::DrawChildren);
    }
    return image;
}

QString AppDelegate::statusToolTip(double cpuUsage, double socTemperature, int batteryPercentage, bool charging) {
    // The same figures as the label, rounded the same way.
    auto whole = [](double v) {
        if (!std::isfinite(v)) return QStringLiteral("--");
        return QString::number(std::clamp(v, -1e6, 1e6), 'f', 0);
    };
    return QStringLiteral("Vigilometer\nCPU %1%\nTemperature %2°\nBattery %3%%4")
        .arg(whole(cpuUsage), whole(socTemperature), QString::number(batteryPercentage),
             charging ? QStringLiteral(" (charging)") : QString());
}

void AppDelegate::handleStatusItemAction(Click click) {
    if (click == Click::Right) {
        // A menu for this click only; the next click comes back here.
        auto* menu = new QMenu;
        menu->setAttribute(Qt::WA_DeleteOnClose);
        QAction* settings = menu->addAction(QStringLiteral("Settings..."));
        settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
        connect(settings, &QAction::triggered, this, [this] { showSettings(); });
        menu->addSeparator();
        QAction* quit = menu->addAction(QStringLiteral("Quit Vigilometer"));
        quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
        connect(quit, &QAction::triggered, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        if (m_lastStatusMenu) m_lastStatusMenu->close();
        m_lastStatusMenu = menu;
        if (m_statusItem) m_statusItem->popUpMenu(menu);
        return;
    }
    togglePopover();
}

void AppDelegate::togglePopover() {
    if (!hasTrayButton()) return;
    flipPopover(Opener::TrayClick);
}

void AppDelegate::flipPopover(Opener opener, const QRect& item) {
    if (isPopoverShown())
        closePopover();
    else
        openPopover(opener, item);
}

void AppDelegate::openPopoverOnTab(int tab, std::optional<int> aiSubTab) {
    if (!m_popover) return;
    auto* view = qobject_cast<PopoverView*>(m_popover->content());
    if (view) {
        view->setSelectedTab(tab);
        if (aiSubTab) {
            if (auto* ai = qobject_cast<AITabView*>(view->currentTabView())) ai->setSelectedSubTab(*aiSubTab);
        }
    }
    if (!isPopoverShown()) showPopoverWindow(Opener::Request, {});
}

void AppDelegate::showPopoverWindow(Opener opener, const QRect& item) {
    if (m_iconPlaceWatch) m_iconPlaceWatch->stop();
    if (hasTrayButton()) {
        const QRect icon = m_statusItem->buttonGeometry();
        if (icon.isValid() && !icon.isEmpty()) {
            m_popover->showRelativeTo(icon);
            return;
        }
        // The tray has not placed the icon yet. A click on it has the pointer
        // on it; anything else opens where tray icons usually sit, above the
        // other windows. Either way the popover moves under the icon as soon
        // as it has a place.
        if (opener == Opener::TrayClick)
            m_popover->showRelativeTo(QRect());
        else
            m_popover->showAtTrayCorner();
        followIconPlace();
        return;
    }
    // The sidebar's name stands in for the icon: the popover opens beside it,
    // where a second click on it can reach it.
    if (opener == Opener::SidebarName && item.isValid() && !item.isEmpty())
        m_popover->showBeside(item);
    else
        m_popover->showRelativeTo(QRect());
}

void AppDelegate::followIconPlace() {
    // The tray tells no one when it places an icon: it is asked ten times a
    // second for the first seconds, then once a second, while the popover
    // waits.
    if (!m_iconPlaceWatch) {
        m_iconPlaceWatch = new QTimer(this);
        connect(m_iconPlaceWatch, &QTimer::timeout, this, [this] {
            if (!isPopoverShown() || !hasTrayButton()) {
                m_iconPlaceWatch->stop();
                return;
            }
            const QRect icon = m_statusItem->buttonGeometry();
            if (icon.isValid() && !icon.isEmpty()) {
                m_iconPlaceWatch->stop();
                m_popover->moveUnder(icon);
                return;
            }
            if (++m_iconPlaceChecks == 100) m_iconPlaceWatch->setInterval(1000);
        });
    }
    m_iconPlaceChecks = 0;
    m_iconPlaceWatch->start(100);
}

bool AppDelegate::isPopoverAwaitingIcon() const {
    return isPopoverShown() && m_iconPlaceWatch && m_iconPlaceWatch->isActive();
}

QRect AppDelegate::popoverAnchor() const {
    return hasTrayButton() ? m_statusItem->buttonGeometry() : QRect();
}

bool AppDelegate::hasTrayButton() const { return m_statusItem && m_statusItem->hasButton(); }

bool AppDelegate::isPopoverShown() const { return m_popover && m_popover->isVisible(); }

void AppDelegate::openPopover(Opener opener, const QRect& item) {
    if (!m_popover) return;
    showPopoverWindow(opener, item);
    // Stand-in for the global mouse monitor: a click in another application
    // takes the activation away from this one.
    if (m_eventMonitor) QObject::disconnect(*m_eventMonitor);
    QPointer<AppDelegate> self(this);
    m_eventMonitor = connect(qApp, &QGuiApplication::applicationStateChanged, this,
                             [self](Qt::ApplicationState state) {
                                 if (self) self->handleApplicationStateChanged(state);
                             });
}

void AppDelegate::closePopover() {
    if (m_iconPlaceWatch) m_iconPlaceWatch->stop();
    if (m_popover) m_popover->hide();
    if (m_eventMonitor) {
        QObject::disconnect(*m_eventMonitor);
        m_eventMonitor.reset();
    }
}

void AppDelegate::handleApplicationStateChanged(Qt::ApplicationState state) {
    if (!m_eventMonitor) return;
    if (state != Qt::ApplicationActive) closePopover();
}

void AppDelegate::handleOpenPopover() {
    // Also without a tray icon: the tour's popover step and the other
    // requests then open it at the pointer.
    if (!isPopoverShown()) openPopover(Opener::Request);
}

void AppDelegate::handleClosePopover() {
    if (isPopoverShown()) closePopover();
}

QString AppDelegate::dashboardPageFor(const std::optional<QVariantMap>& userInfo) {
    QString page = QStringLiteral("AI Hardware");
    if (userInfo) {
        const auto it = userInfo->constFind(QStringLiteral("tab"));
        if (it != userInfo->constEnd() && it->typeId() == QMetaType::QString) page = it->toString();
    }
    if (page == QLatin1String("AI Monitor")) page = QStringLiteral("AI Hardware");
    return page;
}

void AppDelegate::showSettings(const std::optional<QVariantMap>& userInfo) {
    if (isPopoverShown()) closePopover();
    const QString page = dashboardPageFor(userInfo);
    if (m_dashboardWindow) {
        DashboardWindow* old = m_dashboardWindow;
        m_dashboardWindow.clear();
        NotificationCenter::defaultCenter().removeObservers(old->content());
        old->close();
        old->deleteLater();
    }
    auto* view = new SettingsView(m_themeManager, m_processMonitor, page);
    // Without a tray icon the sidebar's name toggles the popover in its place.
    if (!hasTrayButton()) {
        view->setOffersPopover(true);
        connect(view, &SettingsView::popoverToggleRequested, this,
                [this, view] { flipPopover(Opener::SidebarName, view->productNameArea()); });
    }
    auto* window = new DashboardWindow(view);
    window->centreOnScreen();
    m_dashboardWindow = window;
    window->show();
    window->raise();
    window->activateWindow();
    // The tour, resumed on its popover step, opened the popover while the
    // window was being shown: it stays above the window.
    if (isPopoverShown()) m_popover->raise();
}

}  // namespace vigil
