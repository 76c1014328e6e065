/*
 * Builds the dashboard shell: a 230 px sidebar with persona-dependent sections, and a content
 * column with a page title and a scrolled page. Selection flows through DashboardContext: sidebar
 * clicks and context changes end in setSelectedSidebarItem, which marks the buttons and rebuilds
 * the page via buildDashboardPage. Colours come from ThemeManager, or from defaults without one,
 * and drive the kit scheme, the palette, the header colours and paintEvent's backgrounds. Settings
 * changes rebuild the sidebar on a new persona and show or hide the onboarding tour overlay, made
 * by a replaceable factory and faded in and out. The logo and product name can also be made to
 * request the popover through an event filter.
 */
#include "ui/SettingsView.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/notification_center.h"
#include "core/settings.h"
#include "platform/desktop_services.h"
#include "ui/dashboard/DashboardContext.h"
#include "ui/dashboard/dashboard_pages.h"
#include "ui/app_style.h"
#include "ui/tour_popover_step.h"

#include "services/AutoUpdater.h"
#include "services/LaunchAtLoginManager.h"
#include "services/ThemeManager.h"
#include "services/WorkspacePersona.h"
#include "ui/kit/kit.h"
#include "services/BuildCacheService.h"
#include "services/SystemStatsProvider.h"
#include "ui/kit/colors.h"

namespace vigil {

namespace {

// Defaults used when no theme manager is given; light false means the dark scheme.
struct ThemeColours {
    QColor accent = style::named(QStringLiteral("blue"));
    QColor secondaryAccent = style::named(QStringLiteral("purple"));
    QColor sidebar = AppTheme(AppTheme::Standard).sidebarBackground();
    bool light = false;
};

// A null manager yields the defaults unchanged.
ThemeColours themeColours(ThemeManager* manager) {
    ThemeColours c;
    if (manager) {
        const auto theme = manager->currentTheme();
        c.accent = theme.accentColor();
        c.secondaryAccent = theme.secondaryAccent();
        c.sidebar = theme.sidebarBackground();
        c.light = theme.isLight();
    }
    return c;
}

// The persona's position in declaration order; a text that is no persona counts as the first.
int personaIndex(const QString& persona) {
    return int(WorkspacePersona::fromRawValue(persona).value_or(WorkspacePersona::aiEngineer).value());
}

// The Quit button at the foot of the sidebar.
class QuitButton : public QAbstractButton {
public:
    explicit QuitButton(QWidget* parent) : QAbstractButton(parent) {
        setText(QStringLiteral("Quit"));
        setToolTip(QStringLiteral("Quit Vigilometer"));
        setCursor(Qt::PointingHandCursor);
        setFont(kit::systemFont(13, QFont::Medium));
        setFixedHeight(8 + 17 + 8);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor red = style::named(QStringLiteral("red"));
        const QColor fill = style::withAlpha(red, 0.1);
        style::fillRounded(p, QRectF(rect()), 8, fill);
        // On the light sidebar the red takes the light scheme's readable red.
        const kit::ColorScheme scheme = kit::colorScheme(this);
        const QColor sidebar = AppTheme(scheme == kit::ColorScheme::Light ? AppTheme::Light : AppTheme::Standard)
                                   .sidebarBackground();
        const QColor label = kit::namedHueForScheme(red, scheme, kit::composite(fill, sidebar));
        style::drawSymbol(p, QRectF(12, 0, 20, height()), QStringLiteral("power"), label, 13);
        p.setPen(label);
        p.setFont(font());
        p.drawText(QRectF(12 + 20 + 8, 0, width() - 40, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }
};

SettingsView::TourOverlayFactory& tourOverlayFactory() {
    // The default factory; setTourOverlayFactory replaces it for every view.
    static SettingsView::TourOverlayFactory factory = &makeOnboardingTourOverlay;
    return factory;
}

}  // namespace

void SettingsView::setTourOverlayFactory(TourOverlayFactory factory) {
    // A null or empty factory restores the default, so the call in syncTourOverlay always has a
    // target.
    tourOverlayFactory() = factory ? factory : &makeOnboardingTourOverlay;
}

// ---- SettingsView ----

QString SettingsView::currentPersona() { return WorkspacePersona::current().rawValue(); }

QString SettingsView::suiteHeader(const QString& persona) {
    // Index 0, and any unknown text (which counts as 0), goes to default: e.g. index 2 gives
    // "CREATIVE SUITE", while an unrecognised persona gives "AI INTELLIGENCE".
    switch (personaIndex(persona)) {
    case 1: return QStringLiteral("DEVELOPER SUITE");
    case 2: return QStringLiteral("CREATIVE SUITE");
    case 3: return QStringLiteral("GAMER SUITE");
    default: return QStringLiteral("AI INTELLIGENCE");
    }
}

// Item titles double as page keys: setSelectedSidebarItem matches buttons by title and
// buildDashboardPage receives the title.
QList<SidebarItem> SettingsView::suiteItems(const QString& persona) {
    const SidebarItem presets{QStringLiteral("bolt.shield.fill"), QStringLiteral("Performance Presets")};
    const SidebarItem sentinel{QStringLiteral("bolt.horizontal.circle.fill"), QStringLiteral("API Sentinel")};
    const SidebarItem copilot{QStringLiteral("sparkles"), QStringLiteral("AI Co-Pilot")};
    switch (personaIndex(persona)) {
    case 1: return {presets, sentinel, copilot};
    case 2: return {presets, {QStringLiteral("memorychip"), QStringLiteral("VRAM Shield")}};
    case 3: return {presets};
    default:
        return {{QStringLiteral("cpu"), QStringLiteral("AI Hardware")},
                {QStringLiteral("shippingbox.fill"), QStringLiteral("AI Models")},
                presets,
                sentinel,
                copilot};
    }
}

QList<SidebarItem> SettingsView::monitorItems(const QString& persona) {
    const SidebarItem sensors{QStringLiteral("cpu"), QStringLiteral("Sensors")};
    const SidebarItem memory{QStringLiteral("memorychip"), QStringLiteral("Memory")};
    const SidebarItem network{QStringLiteral("link"), QStringLiteral("Network")};
    const SidebarItem fans{QStringLiteral("fanblades.fill"), QStringLiteral("Fans")};
    const SidebarItem power{QStringLiteral("bolt.fill"), QStringLiteral("Power")};
    const SidebarItem history{QStringLiteral("clock.fill"), QStringLiteral("History")};
    const QString disk = QStringLiteral("externaldrive.fill");
    switch (personaIndex(persona)) {
    case 1: return {sensors, memory, {disk, QStringLiteral("Developer Caches")}, network, fans, power, history};
    case 2: return {sensors, memory, {disk, QStringLiteral("Creator Caches")}, fans, power, history};
    case 3:
        // Index 3 drops Network and History and names the fans item "Fans & Cooling", a different
        // page key from "Fans".
        return {sensors, memory, {disk, QStringLiteral("Game Caches")},
                {QStringLiteral("fanblades.fill"), QStringLiteral("Fans & Cooling")}, power};
    default: return {sensors, memory, {disk, QStringLiteral("Disk")}, network, fans, power, history};
    }
}

QList<SidebarItem> SettingsView::utilityItems() {
    return {{QStringLiteral("info.circle.fill"), QStringLiteral("System Info")},
            {QStringLiteral("book.fill"), QStringLiteral("Help Guide")},
            {QStringLiteral("gearshape.fill"), QStringLiteral("Settings")}};
}

SettingsView::SettingsView(ThemeManager* themeManager, ProcessMonitor* processMonitor, const QString& initialTab,
                           QWidget* parent)
    : QWidget(parent), m_themeManager(themeManager), m_processMonitor(processMonitor), m_selectedSidebarItem(initialTab) {
    setObjectName(QStringLiteral("settingsView"));
    setMinimumSize(Width, Height);
    // The shared services the dashboard reads; the first opening creates the
    // cache service (whose polling then starts), the update checker and the
    // login-item manager.
    m_statsProvider = &SystemStatsProvider::shared();
    m_buildCache = &BuildCacheService::shared();
    m_context = new DashboardContext(this);
    m_context->themeManager = m_themeManager;
    m_context->statsProvider = m_statsProvider;
    m_context->processMonitor = m_processMonitor;
    m_context->buildCache = m_buildCache;
    m_context->launchManager = &LaunchAtLoginManager::shared();
    m_context->updater = &AutoUpdater::shared();
    m_context->desktop = &DesktopServices::shared();
    // The context gets the first tab before the connect below, so this set does not come back
    // through the handler.
    m_context->setSelectedSidebarItem(initialTab);
    // Pages and the tour select a page through the context.
    connect(m_context, &DashboardContext::selectedSidebarItemChanged, this,
            [this](const QString& title) { setSelectedSidebarItem(title); });

    // Sidebar on the left at fixed width, content taking every remaining pixel through stretch 1.
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    // Sidebar.
    m_sidebar = new QWidget(this);
    m_sidebar->setObjectName(QStringLiteral("sidebar"));
    // 230 must match the sidebar strip that paintEvent fills from x 0 to 230.
    m_sidebar->setFixedWidth(230);
    auto* side = new QVBoxLayout(m_sidebar);
    side->setContentsMargins(10, 52, 10, 20);
    side->setSpacing(5);

    auto* header = new QVBoxLayout;
    header->setContentsMargins(10, 0, 10, 10);
    header->setSpacing(3);
    auto* nameRow = new QHBoxLayout;
    nameRow->setSpacing(8);
    m_logo = new QLabel(m_sidebar);
    m_logo->setObjectName(QStringLiteral("sidebarLogo"));
    m_logo->setFixedSize(22, 22);
    nameRow->addWidget(m_logo);
    m_productName = new QLabel(QStringLiteral("Vigilometer"), m_sidebar);
    m_productName->setFont(kit::systemFont(16, QFont::Black, kit::FontDesign::Rounded));
    nameRow->addWidget(m_productName);
    nameRow->addStretch(1);
    header->addLayout(nameRow);
    m_tagline = new QLabel(QStringLiteral("AI-FIRST CO-PILOT"), m_sidebar);
    m_tagline->setFont(kit::systemFont(8, QFont::Bold, kit::FontDesign::Monospaced));
    m_tagline->setContentsMargins(30, 0, 0, 0);
    header->addWidget(m_tagline);
    side->addLayout(header);

    auto* sectionsArea = new QScrollArea(m_sidebar);
    m_sectionsArea = sectionsArea;
    sectionsArea->setFrameShape(QFrame::NoFrame);
    // No bars are shown; setSelectedSidebarItem and revealSelectedRow scroll this area to the
    // selected row.
    sectionsArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    sectionsArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    sectionsArea->setWidgetResizable(true);
    m_sections = new QWidget;
    m_sections->setAutoFillBackground(false);
    m_sectionsLayout = new QVBoxLayout(m_sections);
    m_sectionsLayout->setContentsMargins(0, 0, 0, 0);
    m_sectionsLayout->setSpacing(3);
    sectionsArea->setWidget(m_sections);
    sectionsArea->viewport()->setAutoFillBackground(false);
    m_sections->setAutoFillBackground(false);
    side->addWidget(sectionsArea, 1);

    m_quitButton = new QuitButton(m_sidebar);
    m_quitButton->setObjectName(QStringLiteral("quitButton"));
    // Queued, so the click handler returns before the application quits.
    connect(m_quitButton, &QAbstractButton::clicked, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    side->addWidget(m_quitButton);
    row->addWidget(m_sidebar);

    // Content column.
    m_content = new QWidget(this);
    m_content->setObjectName(QStringLiteral("contentColumn"));
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(30, 52, 30, 30);
    column->setSpacing(20);
    // The title may come from outside (the page asked for at opening): one
    // line, cut with an ellipsis, never wider than the column.
    auto* pageTitle = new kit::Text(QString(), kit::systemFont(kit::textStyleSpec(kit::TextStyle::LargeTitle).pixelSize, QFont::Bold));
    pageTitle->setParent(m_content);
    pageTitle->setElideMode(Qt::ElideRight);
    m_pageTitle = pageTitle;
    m_pageTitle->setObjectName(QStringLiteral("pageTitle"));
    m_pageTitle->setContentsMargins(0, 0, 0, 10);
    column->addWidget(m_pageTitle);
    m_pageArea = new QScrollArea(m_content);
    m_pageArea->setFrameShape(QFrame::NoFrame);
    m_pageArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A page taller than the window is reachable whole: a thin bar shows where it does not fit.
    m_pageArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_pageArea->setWidgetResizable(true);
    column->addWidget(m_pageArea, 1);
    row->addWidget(m_content, 1);

    // The popover step is synced each time handleAppear runs.
    m_tourPopoverStep = new TourPopoverStep(this);

    // StartTour only writes settings; the tour appears through the valueChanged handler below
    // calling syncTourOverlay.
    NotificationCenter::defaultCenter().addObserver(Notifications::StartTour, this,
                                                    [this](const QVariantMap&) { handleStartTour(); });
    connect(&Settings::shared(), &Settings::valueChanged, this, [this](const QString& key, const QVariant&) {
        // Comparing with m_persona skips a rebuild when the same persona is written again.
        if (key == SettingKeys::WorkspacePersona && currentPersona() != m_persona) rebuildSidebar();
        else if (key == SettingKeys::ShowOnboardingTour) syncTourOverlay();
    });
    if (m_themeManager)
        connect(m_themeManager, &ThemeManager::currentThemeChanged, this, [this] { applyTheme(); });

    // Order: the buttons and headers exist before applyTheme colours them, and the tour overlay
    // comes last so it can sit above everything built.
    rebuildSidebar();
    rebuildPage();
    applyTheme();
    // A tour left showing when the last dashboard closed shows again.
    syncTourOverlay();
}

bool SettingsView::isLightTheme() const { return themeColours(m_themeManager).light; }

void SettingsView::applyTheme() {
    const ThemeColours c = themeColours(m_themeManager);
    const QColor foreground = c.light ? Qt::black : Qt::white;
    // Child widgets read their scheme through kit::colorScheme, as the rows' applyScheme does.
    kit::setColorScheme(this, c.light ? kit::ColorScheme::Light : kit::ColorScheme::Dark);
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, foreground);
    pal.setColor(QPalette::Text, foreground);
    pal.setColor(QPalette::ButtonText, foreground);
    // The window colour matches the content fill in paintEvent, so the two stay the same colour.
    pal.setColor(QPalette::Window, c.light ? QColor::fromRgbF(0.98f, 0.98f, 1.0f) : QColor::fromRgbF(0.06f, 0.07f, 0.10f));
    setPalette(pal);
    auto colourLabel = [](QLabel* l, const QColor& colour) {
        QPalette lp = l->palette();
        lp.setColor(QPalette::WindowText, colour);
        l->setPalette(lp);
    };
    updateLogo();
    kit::styleThinScrollBar(m_pageArea->verticalScrollBar());
    colourLabel(m_productName, foreground);
    colourLabel(m_tagline, c.accent);
    colourLabel(m_pageTitle, foreground);
    // The white headers turn dark where white does not read on the sidebar (Light).
    const QColor plainHeader = kit::readableForeground(QColor(255, 255, 255, 102), c.sidebar, c.sidebar);
    // The suite's accent header keeps its hue, more opaque where 80 % does not read (Light).
    const QColor accentHeader = kit::readableTint(style::withAlpha(c.accent, 0.8), c.sidebar, c.sidebar);
    // Index 0 is the suite header, because rebuildSidebar always adds that section first.
    for (int i = 0; i < m_sectionHeaders.size(); ++i)
        colourLabel(m_sectionHeaders[i], i == 0 ? accentHeader : plainHeader);
    // The fallback text follows the scheme like every secondary label, also on a page built before the change.
    if (m_page) {
        if (auto* fallback = m_page->findChild<QLabel*>(QStringLiteral("comingSoon")))
            colourLabel(fallback, style::named(QStringLiteral("secondary"), c.light));
    }
    update();
    // Every child is asked to repaint, so widgets that paint with theme colours pick them up.
    for (QWidget* w : findChildren<QWidget*>()) w->update();
}

void SettingsView::rebuildSidebar() {
    // Layout items are deleted now; their widgets go with deleteLater, on a later pass of the
    // event loop.
    while (QLayoutItem* item = m_sectionsLayout->takeAt(0)) {
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
    m_sidebarButtons.clear();
    m_sectionHeaders.clear();
    const QString persona = currentPersona();
    // Remembered so the Settings handler can tell whether the persona really changed.
    m_persona = persona;
    auto addSection = [this](const QString& title, int topPadding, const QList<SidebarItem>& items) {
        auto* header = new QLabel(title, m_sections);
        header->setFont(kit::systemFont(9, QFont::Bold, kit::FontDesign::Monospaced));
        header->setContentsMargins(10, topPadding, 10, 0);
        m_sectionsLayout->addWidget(header);
        m_sectionHeaders << header;
        for (const SidebarItem& item : items) {
            auto* b = new SidebarButton(item, m_themeManager, m_sections);
            // Selection survives a rebuild by title; if the new persona has no item with that
            // title, no button is selected, though the page stays.
            b->setSelectedRow(item.title == m_selectedSidebarItem);
            connect(b, &QAbstractButton::clicked, this, [this, title = item.title] {
                // The animation flag is on only around a user click, so selections from the
                // context or the tour change without animation.
                m_animateSelection = true;
                setSelectedSidebarItem(title);
                m_animateSelection = false;
            });
            m_sectionsLayout->addWidget(b);
            m_sidebarButtons << b;
        }
    };
    addSection(suiteHeader(persona), 5, suiteItems(persona));
    addSection(QStringLiteral("SYSTEM MONITOR"), 10, monitorItems(persona));
    addSection(QStringLiteral("PREFERENCES"), 10, utilityItems());
    m_sectionsLayout->addStretch(1);
    // New headers are coloured at once rather than waiting for the next theme change.
    applyTheme();
}

void SettingsView::setSelectedSidebarItem(const QString& title) {
    // Computed before m_selectedSidebarItem is overwritten; selecting the current title again
    // re-marks the buttons but neither scrolls nor rebuilds the page.
    const bool changed = title != m_selectedSidebarItem;
    m_selectedSidebarItem = title;
    // If the context reports this title back, it equals m_selectedSidebarItem, so changed is false
    // and the page is not rebuilt a second time.
    m_context->setSelectedSidebarItem(title);
    for (SidebarButton* b : m_sidebarButtons) {
        b->setSelectedRow(b->item().title == title, m_animateSelection);
        // A row selected from elsewhere (the tour's walk) scrolls into sight.
        if (changed && b->isSelectedRow()) m_sectionsArea->ensureWidgetVisible(b, 0, 0);
    }
    if (changed) rebuildPage();
}

void SettingsView::rebuildPage() {
    // The cast holds because the constructor created m_pageTitle as a kit::Text.
    static_cast<kit::Text*>(m_pageTitle)->setText(m_selectedSidebarItem);
    if (QWidget* old = m_pageArea->takeWidget()) {
        // Deleted on a later pass (it may be the caller), but kept a child of
        // the shell meanwhile so it never outlives the context it reads.
        old->hide();
        old->setParent(this);
        old->hide();
        old->deleteLater();
    }
    QWidget* page = buildDashboardPage(m_selectedSidebarItem, *m_context);
    // The fallback is coloured here because applyTheme only reaches the page present when the
    // theme changes.
    if (auto* fallback = page->findChild<QLabel*>(QStringLiteral("comingSoon"))) {
        QPalette lp = fallback->palette();
        lp.setColor(QPalette::WindowText, style::named(QStringLiteral("secondary"), isLightTheme()));
        fallback->setPalette(lp);
    }
    // A page without an object name gets "dashboardPage"; a named one keeps its own.
    page->setObjectName(page->objectName().isEmpty() ? QStringLiteral("dashboardPage") : page->objectName());
    m_pageArea->setWidget(page);
    page->setAutoFillBackground(false);
    m_page = page;
}

void SettingsView::handleAppear() {
    // Until the tour is completed, each first showing restarts it at step 0; the writes reach
    // syncTourOverlay through the valueChanged handler.
    if (!Settings::shared().boolValue(SettingKeys::HasCompletedOnboardingTour)) {
        Settings::shared().setValue(SettingKeys::OnboardingTourStep, 0);
        Settings::shared().setValue(SettingKeys::ShowOnboardingTour, true);
    }
    m_tourPopoverStep->sync();
}

void SettingsView::handleStartTour() {
    Settings::shared().setValue(SettingKeys::OnboardingTourStep, 0);
    Settings::shared().setValue(SettingKeys::ShowOnboardingTour, true);
}

void SettingsView::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // Only the first show runs this; later shows of the same view do nothing more.
    if (m_appeared) return;
    m_appeared = true;
    // The page the dashboard opened on may sit below the fold of the
    // sidebar: once the sections are laid out, its row scrolls into sight.
    QMetaObject::invokeMethod(this, [this] { revealSelectedRow(); }, Qt::QueuedConnection);
    handleAppear();
}

void SettingsView::revealSelectedRow() {
    for (SidebarButton* b : m_sidebarButtons)
        if (b->isSelectedRow()) m_sectionsArea->ensureWidgetVisible(b, 0, 0);
}

void SettingsView::updateLogo() {
    // The "logo" resource with rounded corners; the shield symbol in an
    // accent gradient when the resource is missing.
    const qreal dpr = 2.0;
    QPixmap pm(QSize(22, 22) * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QPixmap image = style::logoPixmap(22, dpr);
    if (!image.isNull()) {
        QPainterPath clip;
        clip.addRoundedRect(QRectF(0, 0, 22, 22), 5, 5);
        p.setClipPath(clip);
        p.drawPixmap(0, 0, image);
    } else {
        const ThemeColours c = themeColours(m_themeManager);
        QPixmap mask = kit::symbolPixmap(QStringLiteral("bolt.shield.fill"), 16, Qt::white, dpr);
        QPainter mp(&mask);
        // SourceIn keeps the symbol's shape and replaces its white with the gradient that follows.
        mp.setCompositionMode(QPainter::CompositionMode_SourceIn);
        const QSizeF box = QSizeF(mask.size()) / dpr;
        QLinearGradient g(QPointF(0, 0), QPointF(box.width(), box.height()));
        g.setColorAt(0, c.accent);
        g.setColorAt(1, c.secondaryAccent);
        mp.fillRect(QRectF(QPointF(0, 0), box), g);
        mp.end();
        // The symbol is centred in the 22 pt box; a 16 pt symbol sits 3 pt in from each edge.
        p.drawPixmap(QPointF((22 - box.width()) / 2, (22 - box.height()) / 2), mask);
    }
    p.end();
    m_logo->setPixmap(pm);
}

void SettingsView::syncTourOverlay() {
    const bool show = Settings::shared().boolValue(SettingKeys::ShowOnboardingTour);
    // Repeated writes of the same value do nothing: true while already showing does not make a
    // second overlay.
    if (show == m_tourShowing) return;
    m_tourShowing = show;
    if (show) {
        // Counts every request to the factory, including those that return no overlay.
        ++m_tourOverlayRequests;
        QWidget* overlay = tourOverlayFactory()(*m_context, this);
        // With no overlay, m_tourShowing stays true, so there is no new attempt until the setting
        // goes false and then true again.
        if (!overlay) return;
        m_tourOverlay = overlay;
        // Overlays the factory did not parent to the view are reparented so they cover it and are
        // deleted with it.
        if (overlay->parentWidget() != this) overlay->setParent(this);
        // The overlay covers the whole view; resizeEvent keeps it that size.
        overlay->setGeometry(rect());
        overlay->raise();
        // Fades in; the effect goes once it is fully opaque.
        auto* effect = new QGraphicsOpacityEffect(overlay);
        effect->setOpacity(0);
        overlay->setGraphicsEffect(effect);
        overlay->show();
        auto* fade = new QPropertyAnimation(effect, "opacity", overlay);
        fade->setDuration(TourFadeMs);
        fade->setEndValue(1.0);
        // Once the fade ends the effect is removed and the overlay paints directly; the overlay as
        // context drops the connection if it is deleted first.
        connect(fade, &QPropertyAnimation::finished, overlay, [overlay] { overlay->setGraphicsEffect(nullptr); });
        fade->start(QAbstractAnimation::DeleteWhenStopped);
        return;
    }
    QWidget* overlay = m_tourOverlay;
    // Cleared before the fade, so resizeEvent stops resizing it and a new show creates a fresh
    // overlay.
    m_tourOverlay.clear();
    if (!overlay) return;
    // The overlay may be the one that just closed the tour: it fades out and
    // goes on a later pass of the event loop, never inside its own handler.
    overlay->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* effect = new QGraphicsOpacityEffect(overlay);
    effect->setOpacity(1);
    overlay->setGraphicsEffect(effect);
    auto* fade = new QPropertyAnimation(effect, "opacity", overlay);
    fade->setDuration(TourFadeMs);
    fade->setEndValue(0.0);
    connect(fade, &QPropertyAnimation::finished, overlay, [overlay] {
        overlay->hide();
        overlay->deleteLater();
    });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

QWidget* SettingsView::productNameLabel() const { return m_productName; }

// The union of the visible logo and name in global coordinates; an empty rect when neither is
// visible.
QRect SettingsView::productNameArea() const {
    QRect area;
    for (QLabel* l : {m_logo, m_productName})
        if (l && l->isVisible()) area = area.united(QRect(l->mapToGlobal(QPoint(0, 0)), l->size()));
    return area;
}

void SettingsView::setOffersPopover(bool offers) {
    // The early return keeps the filter from being installed twice on the same label.
    if (m_offersPopover == offers) return;
    m_offersPopover = offers;
    for (QLabel* l : {m_logo, m_productName}) {
        if (offers) {
            l->installEventFilter(this);
            l->setCursor(Qt::PointingHandCursor);
            l->setToolTip(QStringLiteral("Open or close the popover"));
        } else {
            l->removeEventFilter(this);
            l->unsetCursor();
            l->setToolTip(QString());
        }
    }
}

bool SettingsView::eventFilter(QObject* watched, QEvent* event) {
    if (m_offersPopover && (watched == m_logo || watched == m_productName) &&
        event->type() == QEvent::MouseButtonRelease) {
        auto* e = static_cast<QMouseEvent*>(event);
        // Only a left release inside the label counts, so dragging off the label before release
        // does nothing; a matched release is consumed.
        if (e->button() == Qt::LeftButton && static_cast<QWidget*>(watched)->rect().contains(e->position().toPoint())) {
            emit popoverToggleRequested();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void SettingsView::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // Keeps the tour overlay covering the whole view after a resize.
    if (m_tourOverlay) m_tourOverlay->setGeometry(rect());
}

void SettingsView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const bool light = isLightTheme();
    // The sidebar strip and the content area are painted separately, in the same colours as the
    // palette's window colour for the content.
    p.fillRect(QRect(0, 0, 230, height()),
               light ? QColor::fromRgbF(0.94f, 0.94f, 0.96f) : QColor::fromRgbF(0.04f, 0.04f, 0.06f));
    p.fillRect(QRect(230, 0, width() - 230, height()),
               light ? QColor::fromRgbF(0.98f, 0.98f, 1.0f) : QColor::fromRgbF(0.06f, 0.07f, 0.10f));
}

}  // namespace vigil
