#include "ui/BottomAppTray.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "core/notification_center.h"
#include "platform/app_launcher.h"
#include "ui/TabBarButton.h"
#include "ui/app_style.h"
#include "ui/kit/refresh.h"
#include "ui/kit/text.h"

#include "services/ProcessMonitor.h"

namespace vigil {

namespace {

// The Open Dashboard button: a white slider symbol on a blue 32 x 32 tile.
class OpenDashboardButton : public QAbstractButton {
public:
    explicit OpenDashboardButton(QWidget* parent) : QAbstractButton(parent) {
        setFixedSize(32, 32);
        setCursor(Qt::PointingHandCursor);
        kit::setHelp(this, QStringLiteral("Open Dashboard"));
        setAccessibleName(QStringLiteral("Open Dashboard"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r(0, 0, 32, 32);
        style::fillRounded(p, r, 8, style::withAlpha(style::named(QStringLiteral("blue")), 0.8));
        style::drawSymbol(p, r, QStringLiteral("slider.horizontal.3"), Qt::white, 14);
    }
};

// One launcher icon: the process's icon on a dark tile, or the generic app symbol.
// A button takes a new process in place, so the row never moves its buttons.
class LauncherButton : public QAbstractButton {
public:
    explicit LauncherButton(QWidget* parent) : QAbstractButton(parent) {
        setFixedSize(24, 24);
        setCursor(Qt::PointingHandCursor);
        connect(this, &QAbstractButton::clicked, this, [this] { BottomAppTray::openApplication(m_entry.fullPath); });
    }

    void setEntry(const BottomAppTray::LauncherEntry& entry) {
        if (m_hasEntry && entry == m_entry) return;
        const bool looksTheSame = m_hasEntry && entry.icon.cacheKey() == m_entry.icon.cacheKey();
        m_entry = entry;
        m_hasEntry = true;
        // The name comes from the process: never read as markup.
        kit::setHelp(this, QStringLiteral("Open ") + entry.name);
        setAccessibleName(entry.name);
        setProperty("pid", entry.pid);
        setProperty("fullPath", entry.fullPath);
        if (!looksTheSame) update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r(0, 0, 24, 24);
        if (m_entry.icon.isNull()) {
            style::drawSymbol(p, r, QStringLiteral("app.fill"), style::named(QStringLiteral("secondary")), 22);
            return;
        }
        style::fillRounded(p, r, 6, QColor(0, 0, 0, 51));
        QPainterPath clip;
        clip.addRoundedRect(r, 6, 6);
        p.save();
        p.setClipPath(clip);
        m_entry.icon.paint(&p, r.toRect());
        p.restore();
        style::strokeRounded(p, r, 6, QColor(255, 255, 255, 26), 1);
    }

private:
    BottomAppTray::LauncherEntry m_entry;
    bool m_hasEntry = false;
};

}  // namespace

BottomAppTray::BottomAppTray(TabSelection* selectedTab, ProcessMonitor* processMonitor, QWidget* parent)
    : QWidget(parent), m_selectedTab(selectedTab), m_processMonitor(processMonitor) {
    setObjectName(QStringLiteral("bottomAppTray"));
    // 8 pt clear of the popover's sides, 8 pt inside the fill at top and bottom.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(8, 8, 8, 8);
    outer->setSpacing(8);

    auto* upper = new QHBoxLayout;
    upper->setContentsMargins(12 - TabBarButton::RingRoom, 0, 12, 0);
    upper->setSpacing(8);
    auto* tabs = new QHBoxLayout;
    tabs->setSpacing(8 - 2 * TabBarButton::RingRoom);
    struct TabLook {
        const char* icon;
        const char* colour;
    };
    const TabLook looks[] = {{"cpu", "blue"}, {"network", "green"}, {"externaldrive.fill", "orange"},
                          {"memorychip", "purple"}, {"sparkles", "purple"}};
    for (int i = 0; i < 5; ++i) {
        auto* b = new TabBarButton(QString::fromLatin1(looks[i].icon), i, m_selectedTab,
                                   style::named(QString::fromLatin1(looks[i].colour)), this);
        m_tabButtons << b;
        tabs->addWidget(b);
    }
    upper->addLayout(tabs);
    upper->addStretch(1);
    auto* divider = new QWidget(this);
    divider->setObjectName(QStringLiteral("trayDivider"));
    divider->setFixedSize(1, 24);
    divider->setAutoFillBackground(true);
    QPalette pal = divider->palette();
    pal.setColor(QPalette::Window, QColor(255, 255, 255, 51));
    divider->setPalette(pal);
    upper->addWidget(divider);
    m_openDashboard = new OpenDashboardButton(this);
    connect(m_openDashboard, &QAbstractButton::clicked, this,
            [] { NotificationCenter::defaultCenter().post(Notifications::OpenDashboard); });
    upper->addWidget(m_openDashboard);
    outer->addLayout(upper);

    m_launcherRow = new QWidget(this);
    m_launcherLayout = new QHBoxLayout(m_launcherRow);
    m_launcherLayout->setContentsMargins(12, 0, 12, 8);
    m_launcherLayout->setSpacing(10);
    m_launcherLayout->setAlignment(Qt::AlignCenter);
    outer->addWidget(m_launcherRow);

    if (m_processMonitor) {
        // Follows the list like the other views: not while the popover is closed.
        auto* refresh = new kit::CoalescedRefresh(this, [this] { reloadFromMonitor(); });
        refresh->follow(m_processMonitor, &ProcessMonitor::topProcessesChanged);
        reloadFromMonitor();
    }
}

void BottomAppTray::reloadFromMonitor() {
    QList<LauncherEntry> entries;
    for (const auto& p : m_processMonitor->topProcesses()) {
        LauncherEntry e;
        e.pid = p.id;
        e.name = p.name;
        e.fullPath = p.fullPath;
        e.icon = p.icon;
        entries << e;
        if (entries.size() == 5) break;
    }
    setProcesses(entries);
}

QList<QAbstractButton*> BottomAppTray::launcherButtons() const {
    return m_launcherRow->findChildren<QAbstractButton*>(QString(), Qt::FindDirectChildrenOnly);
}

void BottomAppTray::setProcesses(const QList<LauncherEntry>& processes) {
    // The list comes every 2 s and its order changes often: the buttons stay
    // where they are and take the new processes in place (a button whose
    // process keeps its icon does not even repaint). Only a change in their
    // number adds or removes buttons, at the end of the row.
    const QList<LauncherEntry> shown = processes.mid(0, 5);
    QList<QAbstractButton*> buttons = launcherButtons();
    while (buttons.size() > shown.size()) {
        QAbstractButton* b = buttons.takeLast();
        m_launcherLayout->removeWidget(b);
        delete b;
    }
    while (buttons.size() < shown.size()) {
        auto* b = new LauncherButton(m_launcherRow);
        m_launcherLayout->addWidget(b);
        buttons << b;
    }
    for (qsizetype i = 0; i < shown.size(); ++i) static_cast<LauncherButton*>(buttons[i])->setEntry(shown[i]);
}

void BottomAppTray::openApplication(const QString& fullPath) {
    // Cut at the first ".app" and open that application when a desktop entry
    // declares it; an unknown program is never run. Failures give no feedback.
    AppLauncher::openApplicationForProcess(fullPath);
}

void BottomAppTray::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    style::fillRounded(p, QRectF(rect()).adjusted(8, 0, -8, 0), 16, QColor(0, 0, 0, 77));
}

}  // namespace vigil
