#pragma once
// The dashboard's root view: a 960 x 700 surface with the sidebar (pages in
// three sections, the first two chosen by the workspace persona) and the
// content column showing the selected page under its title.
#include <QAbstractButton>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace vigil {

class ThemeManager;
class ProcessMonitor;
class SystemStatsProvider;
class TourPopoverStep;
class BuildCacheService;
class DashboardContext;

struct SidebarItem {
    QString icon;
    QString title;
};

// One sidebar row: icon, title and, for titles with "AI" in them, a sparkle.
class SidebarButton : public QAbstractButton {
    Q_OBJECT
public:
    SidebarButton(const SidebarItem& item, ThemeManager* themeManager, QWidget* parent = nullptr);
    const SidebarItem& item() const { return m_item; }
    bool isSelectedRow() const { return m_selected; }
    void setSelectedRow(bool selected);
    bool hasSparkle() const { return m_item.title.contains(QLatin1String("AI")); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    SidebarItem m_item;
    ThemeManager* m_themeManager;
    bool m_selected = false;
};

class SettingsView : public QWidget {
    Q_OBJECT
public:
    static constexpr int Width = 960;
    static constexpr int Height = 700;

    SettingsView(ThemeManager* themeManager, ProcessMonitor* processMonitor, const QString& initialTab,
                 QWidget* parent = nullptr);

    QString selectedSidebarItem() const { return m_selectedSidebarItem; }
    void setSelectedSidebarItem(const QString& title);

    // The persona-dependent sections.
    static QString suiteHeader(const QString& persona);
    static QList<SidebarItem> suiteItems(const QString& persona);
    static QList<SidebarItem> monitorItems(const QString& persona);
    static QList<SidebarItem> utilityItems();
    // The persisted persona; a stored value that is no persona reads as "AI Engineer".
    static QString currentPersona();

    QList<SidebarButton*> sidebarButtons() const { return m_sidebarButtons; }
    QList<QLabel*> sectionHeaders() const { return m_sectionHeaders; }
    QLabel* pageTitleLabel() const { return m_pageTitle; }
    QWidget* currentPage() const { return m_page; }
    QAbstractButton* quitButton() const { return m_quitButton; }
    TourPopoverStep* tourPopoverStep() const { return m_tourPopoverStep; }
    // The state shared with the pages.
    DashboardContext* context() const { return m_context; }

    // What the dashboard does when it comes on screen and on "StartTour".
    void handleAppear();
    void handleStartTour();

protected:
    void showEvent(QShowEvent*) override;
    void paintEvent(QPaintEvent*) override;

private:
    void rebuildSidebar();
    void rebuildPage();
    void applyTheme();
    bool isLightTheme() const;

    ThemeManager* m_themeManager;
    SystemStatsProvider* m_statsProvider = nullptr;
    BuildCacheService* m_buildCache = nullptr;
    ProcessMonitor* m_processMonitor;
    DashboardContext* m_context = nullptr;
    QString m_selectedSidebarItem;
    bool m_appeared = false;

    QWidget* m_sidebar = nullptr;
    QLabel* m_productName = nullptr;
    QLabel* m_tagline = nullptr;
    QWidget* m_sections = nullptr;
    QVBoxLayout* m_sectionsLayout = nullptr;
    QList<SidebarButton*> m_sidebarButtons;
    QList<QLabel*> m_sectionHeaders;
    QAbstractButton* m_quitButton = nullptr;

    QWidget* m_content = nullptr;
    QLabel* m_pageTitle = nullptr;
    QScrollArea* m_pageArea = nullptr;
    QPointer<QWidget> m_page;
    TourPopoverStep* m_tourPopoverStep = nullptr;
};

}  // namespace vigil
