/*
 * Builds the popover's root widget: a painted material backdrop, a header row of buttons, a scroll
 * area holding the selected tab's view, and the app tray. A TabSelection object holds the tab
 * index, and its changed signal drives rebuildTabView, which swaps the scroll area's widget and
 * fades the new one in over m_nextTransitionMs. Header buttons act either by posting notifications
 * through the default NotificationCenter or by flipping the ShowFullProcessPath setting; the
 * setting's valueChanged signal then redraws the path button's icon. A theme change swaps the
 * backdrop material and repaints every descendant, because the buttons read their colours at paint
 * time.
 */
#include "ui/PopoverView.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/main_thread.h"
#include "core/notification_center.h"
#include "core/settings.h"
#include "ui/AITabView.h"
#include "ui/BottomAppTray.h"
#include "ui/TabBarButton.h"
#include "ui/app_style.h"
#include "ui/kit/colors.h"
#include "ui/kit/theme.h"
#include "ui/kit/typography.h"

#include "services/ThemeManager.h"
#include "ui/CPUTabView.h"
#include "ui/NetworkTabView.h"
#include "ui/DiskTabView.h"
#include "ui/MemoryTabView.h"

namespace vigil {

// ---- VisualEffectView ----

VisualEffectView::VisualEffectView(int material, QWidget* parent) : QWidget(parent), m_material(material) {
    // Mouse events pass through this backdrop to the widgets laid over it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // It lies under every other child of its parent.
    kit::setFillBeneath(parent, colourFor(material));
}

void VisualEffectView::setMaterial(int material) {
    if (m_material == material) return;
    m_material = material;
    // The parent's fill beneath is kept in step with the new material, as the constructor set it.
    // The early return above skips both this and the repaint when the material is unchanged.
    kit::setFillBeneath(parentWidget(), colourFor(material));
    update();
}

// The colour always comes from the Dark scheme, whatever the theme, which matches the Dark scheme
// the popover forces on itself.
QColor VisualEffectView::colourFor(int material) {
    // Without a compositor behind the window, the material is a translucent
    // fill of its dark tone.
    return kit::materialFill(static_cast<kit::Material>(material), kit::ColorScheme::Dark);
}

void VisualEffectView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), colourFor(m_material));
}

namespace {

// A plain button showing one symbol.
class SymbolButton : public QAbstractButton {
public:
    SymbolButton(const QString& symbol, std::function<QColor()> colour, int pixelSize, QWidget* parent)
        : QAbstractButton(parent), m_symbol(symbol), m_colour(std::move(colour)), m_pixelSize(pixelSize) {
        // The button is 8 px larger than the symbol in each direction; a 14 px symbol gives a 22 x
        // 22 button.
        setFixedSize(pixelSize + 8, pixelSize + 8);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
        setAccessibleName(symbol);
    }
    QString symbol() const { return m_symbol; }

protected:
    // The colour callback is called on every paint, so a theme change shows on the next repaint
    // without rebuilding the button.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        style::drawSymbol(p, QRectF(rect()), m_symbol, m_colour(), m_pixelSize);
    }

private:
    QString m_symbol;
    std::function<QColor()> m_colour;
    int m_pixelSize;
};

// The Tour button: compass symbol and "Tour" on an accent-tinted capsule.
class TourButton : public QAbstractButton {
public:
    TourButton(std::function<QColor()> accent, QWidget* parent) : QAbstractButton(parent), m_accent(std::move(accent)) {
        setText(QStringLiteral("Tour"));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
        QFont f = font();
        f.setPixelSize(10);
        f.setBold(true);
        setFont(f);
    }
    QSize sizeHint() const override {
        const int textWidth = fontMetrics().horizontalAdvance(text());
        // The width is an 8 px left pad, the 12 px symbol, a 4 px gap, the text and an 8 px right
        // pad. The height is 3 + 14 + 3 = 20. A 30 px label gives a 62 x 20 capsule.
        return {8 + 12 + 4 + textWidth + 8, 3 + 14 + 3};
    }
    // Layouts can never squeeze the capsule below the width its text needs.
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor fill = style::withAlpha(m_accent(), 0.15);
        style::fillRounded(p, QRectF(rect()), 8, fill);
        // The symbol and label use the accent as kit::hueAsShown computes it against the 15% alpha
        // fill they sit on, not the raw accent.
        const QColor accent = kit::hueAsShown(m_accent(), this, fill);
        style::drawSymbol(p, QRectF(8, 3, 12, 14), QStringLiteral("safari.fill"), accent, 11);
        p.setPen(accent);
        p.setFont(font());
        // The text box starts at x = 24, just past the symbol and gap, and leaves the 8 px right
        // pad, mirroring sizeHint.
        p.drawText(QRectF(8 + 12 + 4, 0, width() - 24 - 8, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }

private:
    std::function<QColor()> m_accent;
};

// Only integer meta types pass. A tabIndex sent as a double, a string or a bool is rejected, so
// handleTourUpdatePopoverTab ignores it.
bool isIntegerVariant(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}

}  // namespace

// ---- PopoverView ----

PopoverView::PopoverView(SystemStatsProvider* stats, ProcessMonitor* processMonitor, PingService* pingService,
                         ThemeManager* themeManager, QWidget* parent)
    : QWidget(parent),
      m_stats(stats),
      m_processMonitor(processMonitor),
      m_pingService(pingService),
      m_themeManager(themeManager),
      m_selectedTab(new TabSelection(this)) {
    setObjectName(QStringLiteral("popoverView"));
    // The popover never resizes, so resizeEvent fires only for the initial geometry.
    setFixedSize(320, 620);

    // Always the dark colour scheme, whatever the theme.
    kit::setColorScheme(this, kit::ColorScheme::Dark);
    // White text on dark greys matches the forced Dark scheme, so the plain Qt widgets here, the
    // labels and the push button, stay readable on the dark material.
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    pal.setColor(QPalette::Text, Qt::white);
    pal.setColor(QPalette::ButtonText, Qt::white);
    pal.setColor(QPalette::Window, QColor(30, 30, 30));
    pal.setColor(QPalette::Base, QColor(30, 30, 30));
    pal.setColor(QPalette::Button, QColor(60, 60, 64));
    setPalette(pal);

    // Material 6 is created first and lowered below every later child. It is not in the layout, so
    // resizeEvent keeps it covering the view.
    m_background = new VisualEffectView(6, this);
    m_background->lower();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Header.
    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 16, 16, 8);
    header->setSpacing(8);
    m_logo = new QLabel(this);
    m_logo->setObjectName(QStringLiteral("popoverLogo"));
    m_logo->setFixedSize(24, 24);
    // The pixmap uses the screen's device pixel ratio when it is above 1, and 2.0 otherwise, so
    // even a 1x screen gets a 2x-rendered logo. If no logo pixmap loads, a shield symbol is used,
    // and the "symbol" property records which one shows (empty for the real logo).
    const QPixmap logo = style::logoPixmap(24, devicePixelRatioF() > 1 ? devicePixelRatioF() : 2.0);
    if (!logo.isNull()) {
        m_logo->setPixmap(logo);
        m_logo->setProperty("symbol", QString());
    } else {
        m_logo->setPixmap(style::symbolPixmap(QStringLiteral("shield.fill"), style::named(QStringLiteral("blue")), 22, {24, 24}));
        m_logo->setProperty("symbol", QStringLiteral("shield.fill"));
    }
    header->addWidget(m_logo);

    m_title = new QLabel(QStringLiteral("Vigilometer"), this);
    m_title->setObjectName(QStringLiteral("popoverTitle"));
    QFont titleFont = kit::font(kit::TextStyle::Headline);
    titleFont.setBold(true);
    m_title->setFont(titleFont);
    header->addWidget(m_title);
    header->addStretch(1);

    // These are callbacks rather than colours, so each button re-reads the current accent or
    // secondary colour whenever it paints.
    auto accent = [this] { return accentColor(); };
    auto secondary = [] { return style::named(QStringLiteral("secondary")); };

    m_tourButton = new TourButton(accent, this);
    m_tourButton->setObjectName(QStringLiteral("tourButton"));
    connect(m_tourButton, &QAbstractButton::clicked, this, [this] {
        NotificationCenter::defaultCenter().post(Notifications::OpenDashboard,
                                                 {{QStringLiteral("tab"), QStringLiteral("Settings")}});
        // The dashboard built for the first post observes the second.
        runAfter(300, this, [] { NotificationCenter::defaultCenter().post(Notifications::StartTour); });
    });
    header->addWidget(m_tourButton);

    auto* pathButton = new QPushButton(this);
    pathButton->setObjectName(QStringLiteral("pathButton"));
    pathButton->setFocusPolicy(Qt::NoFocus);
    pathButton->setIconSize(QSize(14, 14));
    pathButton->setFixedSize(28, 22);
    m_pathButton = pathButton;
    // Only the setting is flipped here. The icon changes later, in updatePathButton, which runs
    // from the valueChanged connection below.
    connect(m_pathButton, &QAbstractButton::clicked, this, [] {
        Settings& s = Settings::shared();
        s.setValue(SettingKeys::ShowFullProcessPath, !s.boolValue(SettingKeys::ShowFullProcessPath));
    });
    header->addWidget(m_pathButton);

    m_settingsButton = new SymbolButton(QStringLiteral("gearshape.fill"), secondary, 14, this);
    m_settingsButton->setObjectName(QStringLiteral("settingsButton"));
    m_settingsButton->setToolTip(QStringLiteral("Settings"));
    connect(m_settingsButton, &QAbstractButton::clicked, this, [] {
        NotificationCenter::defaultCenter().post(Notifications::OpenDashboard,
                                                 {{QStringLiteral("tab"), QStringLiteral("Settings")}});
    });
    header->addWidget(m_settingsButton);

    m_themeButton = new SymbolButton(QStringLiteral("paintbrush.fill"), accent, 14, this);
    m_themeButton->setObjectName(QStringLiteral("themeButton"));
    // Each click advances one step through the theme cycle.
    connect(m_themeButton, &QAbstractButton::clicked, this, &PopoverView::switchToNextTheme);
    header->addWidget(m_themeButton);
    column->addLayout(header);

    // Tab area.
    m_tabArea = new QScrollArea(this);
    m_tabArea->setObjectName(QStringLiteral("tabArea"));
    m_tabArea->setFrameShape(QFrame::NoFrame);
    m_tabArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_tabArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The tab view is stretched to the viewport's width, and with both scroll bars off the area
    // never shows a bar.
    m_tabArea->setWidgetResizable(true);
    m_tabArea->viewport()->setAutoFillBackground(false);
    auto* tabHolder = new QVBoxLayout;
    // A 10 px bottom margin separates the tab content from the tray.
    tabHolder->setContentsMargins(0, 0, 0, 10);
    tabHolder->addWidget(m_tabArea);
    // Stretch 1 gives the tab area all the height left over after the header and the tray.
    column->addLayout(tabHolder, 1);

    // App tray.
    m_tray = new BottomAppTray(m_selectedTab, m_processMonitor, this);
    column->addWidget(m_tray);

    connect(m_selectedTab, &TabSelection::changed, this, [this] { rebuildTabView(); });
    connect(&Settings::shared(), &Settings::valueChanged, this, [this](const QString& key, const QVariant&) {
        if (key == SettingKeys::ShowFullProcessPath) updatePathButton();
    });
    // Without a theme manager nothing re-applies the theme, the backdrop keeps material 6, and
    // accentColor falls back to blue.
    if (m_themeManager)
        connect(m_themeManager, &ThemeManager::currentThemeChanged, this, [this] { applyTheme(); });

    NotificationCenter::defaultCenter().addObserver(
        Notifications::TourUpdatePopoverTab, this, [this](const QVariantMap& info) { handleTourUpdatePopoverTab(info); });

    // The path icon and theme are set up before the first tab view is built, and that first view
    // fades in over the default 200 ms.
    updatePathButton();
    applyTheme();
    rebuildTabView();
}

int PopoverView::selectedTab() const { return m_selectedTab->value(); }

void PopoverView::setSelectedTab(int tab) { m_selectedTab->setValue(tab); }

QColor PopoverView::accentColor() const {
    if (m_themeManager) return m_themeManager->currentTheme().accentColor();
    return style::named(QStringLiteral("blue"));
}

void PopoverView::switchToNextTheme() {
    if (!m_themeManager) return;
    const QList<AppTheme>& all = AppTheme::allCases();
    // If indexOf returns -1, the current theme is not in the cycle and nothing changes. Otherwise
    // the index wraps: with four themes, position 3 gives (3 + 1) % 4 = 0.
    const qsizetype position = all.indexOf(m_themeManager->currentTheme());
    if (position < 0) return;
    m_themeManager->setCurrentTheme(all[(position + 1) % all.size()]);
}

void PopoverView::applyTheme() {
    if (m_themeManager) m_background->setMaterial(static_cast<int>(m_themeManager->currentTheme().backgroundMaterial()));
    update();
    // Every descendant is repainted, not just this widget, since the header buttons compute their
    // colours inside paintEvent.
    for (QWidget* w : findChildren<QWidget*>()) w->update();
}

void PopoverView::updatePathButton() {
    const bool full = Settings::shared().boolValue(SettingKeys::ShowFullProcessPath);
    const QString symbol = full ? QStringLiteral("list.bullet.rectangle.portrait.fill")
                                : QStringLiteral("list.bullet.rectangle.portrait");
    m_pathButton->setProperty("symbol", symbol);
    m_pathButton->setIcon(QIcon(style::symbolPixmap(symbol, style::named(QStringLiteral("secondary")), 14, {14, 14})));
}

void PopoverView::rebuildTabView() {
    // takeWidget returns ownership of the old view. It is hidden at once so it never shows beside
    // its replacement, and deleted on a later event-loop pass.
    if (QWidget* old = m_tabArea->takeWidget()) {
        old->hide();
        old->deleteLater();
    }
    // m_tabView stays null until the new view is installed below.
    m_tabView.clear();
    QWidget* view = nullptr;
    switch (m_selectedTab->value()) {
    case 0:
        // Tabs 0 to 3 are built only when both the stats provider and the process monitor exist.
        // Tab 4 takes the raw pointers even when they are null.
        if (m_stats && m_processMonitor) view = new CPUTabView(*m_stats, *m_processMonitor);
        break;
    case 1:
        if (m_stats && m_processMonitor) view = new NetworkTabView(*m_stats, *m_processMonitor);
        break;
    case 2:
        if (m_stats && m_processMonitor) view = new DiskTabView(*m_stats, *m_processMonitor);
        break;
    case 3:
        if (m_stats && m_processMonitor) view = new MemoryTabView(*m_stats, *m_processMonitor);
        break;
    case 4:
        view = new AITabView(m_stats, m_processMonitor);
        break;
    default:
        break;
    }
    // The placeholder covers any index outside 0 to 4 and any tab whose services are missing, so
    // the scroll area always holds some widget.
    if (!view) {
        // Nothing for this index (or its view is not part of this build).
        view = new QWidget;
        view->setObjectName(QStringLiteral("emptyTab"));
        view->setProperty("emptyTab", true);
    }
    m_tabArea->setWidget(view);
    view->setAutoFillBackground(false);
    m_tabView = view;
    // Ease the new content in.
    auto* effect = new QGraphicsOpacityEffect(view);
    view->setGraphicsEffect(effect);
    auto* fade = new QPropertyAnimation(effect, "opacity", view);
    fade->setDuration(m_nextTransitionMs);
    fade->setEasingCurve(QEasingCurve::InOutQuad);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    // Once the fade ends, the effect is removed, which deletes it, and the view then paints
    // directly with no opacity pass.
    connect(fade, &QPropertyAnimation::finished, view, [view] { view->setGraphicsEffect(nullptr); });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
    // The duration falls back to 200 after each rebuild, so a longer value set by a caller applies
    // to one transition only.
    m_nextTransitionMs = 200;
}

void PopoverView::handleTourUpdatePopoverTab(const QVariantMap& userInfo) {
    QWidget* window = nullptr;
    // Nothing happens unless a visible top-level widget has a class name containing
    // "PopoverWindow" or "NSPanel"; the first such widget found is the one checked.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        const QString cls = QString::fromLatin1(w->metaObject()->className());
        if (cls.contains(QLatin1String("PopoverWindow")) || cls.contains(QLatin1String("NSPanel"))) {
            window = w;
            break;
        }
    }
    if (!window || !window->isVisible()) return;
    const auto it = userInfo.constFind(QStringLiteral("tabIndex"));
    // A missing or non-integer tabIndex is ignored, and the tab stays as it was.
    if (it == userInfo.constEnd() || !isIntegerVariant(*it)) return;
    // The 500 ms duration is in force only around setValue, so the rebuild triggered by the
    // changed signal fades more slowly. The reset afterwards restores 200 even if the value did
    // not change and no rebuild ran.
    m_nextTransitionMs = 500;
    m_selectedTab->setValue(it->toInt());
    m_nextTransitionMs = 200;
}

void PopoverView::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // The backdrop sits outside the layout, so it is resized by hand to cover the whole view.
    m_background->setGeometry(rect());
}

}  // namespace vigil
