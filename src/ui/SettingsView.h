#pragma once
// The dashboard's root view: a 960 x 700 surface with the sidebar (pages in
// three sections, the first two chosen by the workspace persona) and the
// content column showing the selected page under its title.
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "ui/SidebarButton.h"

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

class SettingsView : public QWidget {
    Q_OBJECT
public:
    static constexpr int Width = 960;
    static constexpr int Height = 700;
    // The tour overlay fades in and out over this many milliseconds.
    static constexpr int TourFadeMs = 250;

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
    // The tour overlay while the persisted "showOnboardingTour" is true and
    // the tour provides one; null otherwise.
    QWidget* tourOverlay() const { return m_tourOverlay; }
    // How many times the shell asked for an overlay (once per showing).
    int tourOverlayRequests() const { return m_tourOverlayRequests; }
    // Where the overlay comes from (the tour's makeOnboardingTourOverlay
    // unless replaced; nullptr restores it). Tests put their own in place.
    using TourOverlayFactory = QWidget* (*)(DashboardContext& ctx, QWidget* host);
    static void setTourOverlayFactory(TourOverlayFactory factory);
    // The state shared with the pages.
    DashboardContext* context() const { return m_context; }

    // What the dashboard does when it comes on screen and on "StartTour".
    void handleAppear();
    void handleStartTour();

    // Where the application has no tray icon, the sidebar's logo and name
    // stand in for it: a click asks for the popover to open or close.
    void setOffersPopover(bool offers);
    bool offersPopover() const { return m_offersPopover; }
    // The sidebar's logo and name.
    QWidget* productNameLabel() const;
    // The rectangle of the logo and the name together, in global coordinates.
    QRect productNameArea() const;

signals:
    void popoverToggleRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent*) override;
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void syncTourOverlay();
    void updateLogo();
    void rebuildSidebar();
    void revealSelectedRow();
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
    bool m_animateSelection = false;  // a row was pressed

    QWidget* m_sidebar = nullptr;
    QLabel* m_productName = nullptr;
    QLabel* m_tagline = nullptr;
    QScrollArea* m_sectionsArea = nullptr;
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
    QLabel* m_logo = nullptr;
    QString m_persona;
    bool m_tourShowing = false;
    QPointer<QWidget> m_tourOverlay;
    int m_tourOverlayRequests = 0;
    bool m_offersPopover = false;
};

}  // namespace vigil
