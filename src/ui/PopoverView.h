#pragma once
// The root view of the popover: a fixed 320 x 620 column with the header
// (logo, name, Tour, path, Settings and theme buttons), the selected tab and
// the app tray.
#include <QAbstractButton>
#include <QPointer>
#include <QVariantMap>
#include <QWidget>

class QScrollArea;
class QLabel;

namespace vigil {

class SystemStatsProvider;
class ProcessMonitor;
class PingService;
class ThemeManager;
class TabSelection;
class BottomAppTray;

// Paints the translucent platform material behind the popover's column.
class VisualEffectView : public QWidget {
    Q_OBJECT
public:
    // Materials by their platform number: popover 6, under-window background
    // 21, HUD window 13, content background 18, title bar 3.
    explicit VisualEffectView(int material, QWidget* parent = nullptr);
    int material() const { return m_material; }
    void setMaterial(int material);
    static QColor colourFor(int material);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int m_material;
};

class PopoverView : public QWidget {
    Q_OBJECT
public:
    PopoverView(SystemStatsProvider* stats, ProcessMonitor* processMonitor, PingService* pingService,
                ThemeManager* themeManager, QWidget* parent = nullptr);

    int selectedTab() const;
    void setSelectedTab(int tab);
    TabSelection* tabSelection() const { return m_selectedTab; }

    QAbstractButton* tourButton() const { return m_tourButton; }
    QAbstractButton* pathButton() const { return m_pathButton; }
    QAbstractButton* settingsButton() const { return m_settingsButton; }
    QAbstractButton* themeButton() const { return m_themeButton; }
    QLabel* logoLabel() const { return m_logo; }
    QLabel* titleLabel() const { return m_title; }
    BottomAppTray* appTray() const { return m_tray; }
    // The view of the selected tab; null for a tab index outside 0 to 4.
    QWidget* currentTabView() const { return m_tabView; }
    VisualEffectView* background() const { return m_background; }

    // The accent colour of the current theme.
    QColor accentColor() const;
    // The theme after the current one in the cycle of all themes.
    void switchToNextTheme();

    // The "TourUpdatePopoverTab" handler.
    void handleTourUpdatePopoverTab(const QVariantMap& userInfo);

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void rebuildTabView();
    void applyTheme();
    void updatePathButton();

    SystemStatsProvider* m_stats;
    ProcessMonitor* m_processMonitor;
    PingService* m_pingService;
    ThemeManager* m_themeManager;
    TabSelection* m_selectedTab;

    VisualEffectView* m_background = nullptr;
    QLabel* m_logo = nullptr;
    QLabel* m_title = nullptr;
    QAbstractButton* m_tourButton = nullptr;
    QAbstractButton* m_pathButton = nullptr;
    QAbstractButton* m_settingsButton = nullptr;
    QAbstractButton* m_themeButton = nullptr;
    QScrollArea* m_tabArea = nullptr;
    QPointer<QWidget> m_tabView;
    BottomAppTray* m_tray = nullptr;
    int m_nextTransitionMs = 200;
};

}  // namespace vigil
