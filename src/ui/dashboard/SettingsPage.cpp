/*
 * Builds the dashboard's Settings page as one top-aligned column of headed sections separated by
 * dividers, each built by its own helper. Controls never hold values themselves: a press writes a
 * setting or calls the launch manager, the theme manager or the updater, and the page then redraws
 * from those sources. The constructor connects Settings::valueChanged and the services' change
 * signals to the refresh methods, then calls each refresh once to load the current state. Those
 * refresh methods put values back into the controls with their signals blocked, so loading a value
 * never writes it again.
 */
#include "ui/dashboard/SettingsPage.h"

#include <QMouseEvent>
#include <QPainter>
#include <QSlider>
#include <cmath>

#include "core/settings.h"
#include "platform/desktop_services.h"
#include "services/AutoUpdater.h"
#include "services/LaunchAtLoginManager.h"
#include "services/ThemeManager.h"
#include "ui/dashboard/DashboardContext.h"
#include "ui/dashboard/dashboard_pages.h"
#include "ui/kit/kit.h"

namespace vigil {

namespace {

// The slider spans 5000 to 10000 for 50% to 100%. One arrow step of 100 is one percent and a page
// step of 500 is five, so a stored 87.5 sits at position 8750.
constexpr int kSliderScale = 100;  // the slider moves over threshold x 100

// The font is taken by value, so the caller's font keeps its weight.
QFont withWeight(QFont f, QFont::Weight weight) {
    f.setWeight(weight);
    return f;
}

// With no theme manager the page is drawn in the Standard theme, so applyTheme works without one.
AppTheme themeOf(const DashboardContext& ctx) {
    return ctx.themeManager ? ctx.themeManager->currentTheme() : AppTheme(AppTheme::Standard);
}

}  // namespace

QString cpuThresholdText(double threshold) { return kit::wholeNumberText(threshold) + QLatin1Char('%'); }

// An offer needs both a flag and a version. For example, updateAvailable with no latestVersion
// gives no offer, and showUpToDate is then false as well because updateAvailable is set, so only
// the checking state and any error remain.
UpdateBlockState updateBlockState(bool isChecking, bool hasChecked, bool updateAvailable,
                                  const std::optional<QString>& latestVersion,
                                  const std::optional<QString>& errorMessage) {
    UpdateBlockState s;
    s.offer = updateAvailable && latestVersion.has_value();
    // In the offer state, checking, showUpToDate and error keep their defaults, because the check
    // row that would show them is hidden.
    if (s.offer) return s;
    s.checking = isChecking;
    // hasChecked keeps "latest version" from showing before any check has finished.
    s.showUpToDate = hasChecked && !updateAvailable;
    s.error = errorMessage;
    return s;
}

// Only aiEngineer leads to "AI Hardware"; every other persona leads to "Performance Presets". The
// result is used as a sidebar item name.
QString firstPageOf(WorkspacePersona persona) {
    return persona == WorkspacePersona::aiEngineer ? QStringLiteral("AI Hardware") : QStringLiteral("Performance Presets");
}

// ---- LabeledToggle ----

LabeledToggle::LabeledToggle(const QString& text, QWidget* parent) : QWidget(parent) {
    // A flexible space after the switch keeps the text and the switch together at the left edge.
    // The switch takes the text as its accessible name.
    auto* row = kit::hstack(kit::kDefaultSpacing);
    m_label = new kit::Text(text, kit::font(kit::TextStyle::Body), kit::primaryLabel(), this);
    m_toggle = new kit::ToggleSwitch(this);
    m_toggle->setAccessibleName(text);
    row->addWidget(m_label);
    row->addWidget(m_toggle);
    kit::addFlexibleSpace(row);
    setLayout(row);
    setCursor(Qt::PointingHandCursor);
}

QString LabeledToggle::text() const { return m_label->text(); }
bool LabeledToggle::isChecked() const { return m_toggle->isChecked(); }

// Only a left-button release inside the label's rectangle counts. click() emits clicked just as
// pressing the switch does, so the handlers connected in buildGeneral run either way.
void LabeledToggle::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && m_label->geometry().contains(event->position().toPoint())) m_toggle->click();
    QWidget::mouseReleaseEvent(event);
}

// ---- TourButton ----

TourButton::TourButton(QWidget* parent) : QAbstractButton(parent), m_accent(kit::blue()) {
    setText(QStringLiteral("Start Guided Onboarding Tour"));
    setCursor(Qt::PointingHandCursor);
    setFont(withWeight(kit::font(kit::TextStyle::Subheadline), QFont::DemiBold));
}

void TourButton::setAccent(const QColor& accent) {
    if (accent == m_accent) return;
    m_accent = accent;
    update();
}

// Padding is 14 on the left, the symbol box, a gap of 8, the text, then 14 on the right, with 8
// above and below. For example, a 16-px symbol and 200-px text give 252 wide.
QSize TourButton::sizeHint() const {
    const QFontMetrics fm(font());
    const int symbol = kit::symbolBoxSize(font().pixelSize());
    return {14 + symbol + 8 + fm.horizontalAdvance(text()) + 14, 8 + std::max(fm.height(), symbol) + 8};
}

// While the button is pressed everything is drawn at 70% opacity. The fill is the accent at 15%
// opacity with 8-px corners.
void TourButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (isDown()) p.setOpacity(0.7);
    p.fillPath(kit::continuousRoundedRect(QRectF(rect()), 8), kit::withOpacity(m_accent, 0.15));
    const int symbol = kit::symbolBoxSize(font().pixelSize());
    kit::paintSymbol(p, QRectF(14, (height() - symbol) / 2.0, symbol, symbol), QStringLiteral("safari.fill"), m_accent,
                     font().pixelSize());
    p.setFont(font());
    p.setPen(m_accent);
    // This x has to match the offsets in sizeHint, or the text would be clipped or leave a gap.
    const double x = 14 + symbol + 8;
    p.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
}

// ---- SettingsPage ----

SettingsPage::SettingsPage(DashboardContext& ctx, QWidget* parent)
    : QWidget(parent), m_ctx(ctx), m_persona(WorkspacePersona::current()) {
    // Each section is a heading, its content and a divider. The heading lambda records every
    // heading in m_headings, which sectionHeadings and applyTheme read.
    setObjectName(QStringLiteral("settingsPage"));
    auto* column = kit::vstack(16);
    column->setAlignment(Qt::AlignTop);
    setLayout(column);

    auto heading = [this, column](const QString& text) {
        auto* t = new kit::Text(text, kit::font(kit::TextStyle::Headline), kit::primaryLabel(), this);
        t->setObjectName(QStringLiteral("sectionHeading"));
        m_headings << t;
        column->addWidget(t);
    };

    heading(QStringLiteral("General"));
    column->addWidget(buildGeneral());
    addDivider();

    heading(QStringLiteral("Alerts & Notifications"));
    column->addWidget(buildAlerts());
    addDivider();

    heading(QStringLiteral("Workspace Persona"));
    {
        auto* row = kit::hstack(kit::kDefaultSpacing);
        auto* label = new kit::Text(QStringLiteral("Workspace Persona"), kit::font(kit::TextStyle::Body), kit::primaryLabel(), this);
        m_primaryTexts << label;
        QStringList names;
        // A picker index is a position in allCases. refreshSettings selects by the persona's
        // value(), so the value and the list order have to agree.
        for (WorkspacePersona p : WorkspacePersona::allCases()) names << p.rawValue();
        m_personaPicker = new kit::SegmentedPicker(names, this);
        m_personaPicker->setObjectName(QStringLiteral("personaPicker"));
        row->addWidget(label);
        row->addWidget(m_personaPicker, 1);
        column->addLayout(row);
        // The picker only stores the setting; the page reacts through valueChanged, which runs
        // onPersonaStored and refreshSettings. Out-of-range indices such as -1 are ignored.
        connect(m_personaPicker, &kit::SegmentedPicker::currentIndexChanged, this, [](int index) {
            const auto all = WorkspacePersona::allCases();
            if (index >= 0 && index < all.size())
                Settings::shared().setValue(SettingKeys::WorkspacePersona, all[index].rawValue());
        });
    }
    addDivider();

    heading(QStringLiteral("Theme"));
    {
        auto* row = kit::hstack(kit::kDefaultSpacing);
        auto* label = new kit::Text(QStringLiteral("App Theme"), kit::font(kit::TextStyle::Body), kit::primaryLabel(), this);
        m_primaryTexts << label;
        QStringList names;
        for (const AppTheme& t : AppTheme::allCases()) names << t.rawValue();
        m_themePicker = new kit::SegmentedPicker(names, this);
        m_themePicker->setObjectName(QStringLiteral("themePicker"));
        row->addWidget(label);
        row->addWidget(m_themePicker, 1);
        column->addLayout(row);
        // The theme goes through the theme manager rather than a setting; its currentThemeChanged
        // then runs applyTheme, which reselects the picker.
        connect(m_themePicker, &kit::SegmentedPicker::currentIndexChanged, this, [this](int index) {
            const auto& all = AppTheme::allCases();
            if (m_ctx.themeManager && index >= 0 && index < all.size()) m_ctx.themeManager->setCurrentTheme(all[index]);
        });
    }
    addDivider();

    heading(QStringLiteral("Updates"));
    column->addWidget(buildUpdates());

    // What the page shows follows the settings, the theme and the two services.
    connect(&Settings::shared(), &Settings::valueChanged, this, [this](const QString& key, const QVariant&) {
        if (key == SettingKeys::WorkspacePersona) onPersonaStored();
        if (key == SettingKeys::ShowFullProcessPath || key == SettingKeys::AdvancedMode ||
            key == SettingKeys::CpuAlertThreshold || key == SettingKeys::WorkspacePersona)
            refreshSettings();
    });
    if (m_ctx.themeManager) connect(m_ctx.themeManager, &ThemeManager::currentThemeChanged, this, [this] { applyTheme(); });
    if (m_ctx.launchManager)
        connect(m_ctx.launchManager, &LaunchAtLoginManager::isEnabledChanged, this, [this] { refreshLaunchAtLogin(); });
    if (AutoUpdater* u = m_ctx.updater) {
        // All seven signals lead to one full recompute from the updater's current state, so their
        // order and count do not matter.
        for (auto signal : {&AutoUpdater::isCheckingChanged, &AutoUpdater::latestVersionChanged,
                            &AutoUpdater::downloadURLChanged, &AutoUpdater::releaseNotesChanged,
                            &AutoUpdater::updateAvailableChanged, &AutoUpdater::hasCheckedChanged,
                            &AutoUpdater::errorMessageChanged})
            connect(u, signal, this, [this] { refreshUpdates(); });
    }

    // The connections only react to later changes, so the controls are loaded once here.
    // applyTheme comes last so that it colours every widget built above.
    refreshSettings();
    refreshLaunchAtLogin();
    refreshUpdates();
    applyTheme();
}

QStringList SettingsPage::sectionHeadings() const {
    QStringList out;
    for (const kit::Text* t : m_headings) out << t->text();
    return out;
}

// The divider goes into the page's own column layout and is kept for theming.
void SettingsPage::addDivider() {
    auto* divider = new kit::Divider(Qt::Horizontal, this);
    m_dividers << divider;
    layout()->addWidget(divider);
}

QWidget* SettingsPage::buildGeneral() {
    auto* box = kit::vstack(16);
    m_launchAtLogin = new LabeledToggle(QStringLiteral("Launch at Login"), this);
    m_launchAtLogin->setObjectName(QStringLiteral("launchAtLogin"));
    // Reacting to clicked rather than toggled means the setChecked in refreshLaunchAtLogin does
    // not loop back here. The refresh right after shows what the manager reports, so the switch
    // returns to its old position if enabling did not take effect or there is no manager.
    connect(m_launchAtLogin->toggle(), &QAbstractButton::clicked, this, [this](bool on) {
        if (m_ctx.launchManager) m_ctx.launchManager->setEnabled(on);
        refreshLaunchAtLogin();
    });
    box->addWidget(m_launchAtLogin);

    m_fullPath = new LabeledToggle(QStringLiteral("Show Full Process Paths"), this);
    // Only the setting is written; refreshSettings then reloads the switch from the stored value.
    connect(m_fullPath->toggle(), &QAbstractButton::clicked, this,
            [](bool on) { Settings::shared().setValue(SettingKeys::ShowFullProcessPath, on); });
    box->addWidget(m_fullPath);

    auto* tourRow = kit::hstack(0, kit::insets(4, 0, 0, 0));
    m_tourButton = new TourButton(this);
    connect(m_tourButton, &QAbstractButton::clicked, this, [] {
        // The step first, so the overlay opens at the start.
        Settings::shared().setValue(SettingKeys::OnboardingTourStep, 0);
        Settings::shared().setValue(SettingKeys::ShowOnboardingTour, true);
    });
    tourRow->addWidget(m_tourButton);
    kit::addFlexibleSpace(tourRow);
    box->addLayout(tourRow);

    auto* advanced = kit::vstack(4);
    m_advancedMode = new LabeledToggle(QStringLiteral("Enable Advanced Mode"), this);
    connect(m_advancedMode->toggle(), &QAbstractButton::clicked, this,
            [](bool on) { Settings::shared().setValue(SettingKeys::AdvancedMode, on); });
    advanced->addWidget(m_advancedMode);
    auto* explain = new kit::Text(
        QStringLiteral("Unlocks Fan RPMs, Diode Temperatures, Swap Memory, and Deep Network Stats."),
        kit::font(kit::TextStyle::Caption), kit::secondaryLabel(), this);
    explain->setWordWrap(true);
    explain->setContentsMargins(24, 0, 0, 0);
    m_secondaryTexts << explain;
    advanced->addWidget(explain);
    box->addLayout(advanced);
    return kit::wrap(box, this);
}

QWidget* SettingsPage::buildAlerts() {
    auto* box = kit::vstack(16);
    // These alerts are always on: pressing them changes nothing and stores nothing.
    auto constantOn = [this](const QString& text) {
        auto* t = new LabeledToggle(text, this);
        t->toggle()->setChecked(true);
        connect(t->toggle(), &QAbstractButton::toggled, t, [t](bool on) {
            if (!on) t->toggle()->setChecked(true);
        });
        m_alertToggles << t;
        return t;
    };
    box->addWidget(constantOn(QStringLiteral("High CPU Alerts")));

    auto* row = kit::hstack(kit::kDefaultSpacing);
    auto* label = new kit::Text(QStringLiteral("CPU Threshold:"), kit::font(kit::TextStyle::Body), kit::primaryLabel(), this);
    m_primaryTexts << label;
    m_thresholdSlider = new QSlider(Qt::Horizontal, this);
    m_thresholdSlider->setObjectName(QStringLiteral("cpuThresholdSlider"));
    // The threshold can be set only between 50% and 100%.
    m_thresholdSlider->setRange(50 * kSliderScale, 100 * kSliderScale);
    m_thresholdSlider->setSingleStep(kSliderScale);
    m_thresholdSlider->setPageStep(5 * kSliderScale);
    // Scrolling the page over the slider scrolls the page; the wheel moves the
    // threshold only once the slider was clicked or tabbed to.
    kit::wheelOnlyWhenFocused(m_thresholdSlider);
    // Comparing with the stored value skips the write, and the valueChanged round trip it would
    // cause, when nothing changed.
    connect(m_thresholdSlider, &QSlider::valueChanged, this, [this](int v) {
        const double threshold = double(v) / kSliderScale;
        Settings& settings = Settings::shared();
        if (settings.doubleValue(SettingKeys::CpuAlertThreshold) == threshold) return;
        // While the handle is dragged every step is stored (readers see it at
        // once) and the file is written when the handle is let go.
        if (m_thresholdSlider->isSliderDown())
            settings.setValueDeferred(SettingKeys::CpuAlertThreshold, threshold);
        else
            settings.setValue(SettingKeys::CpuAlertThreshold, threshold);
    });
    // Writes out the values stored with setValueDeferred during the drag.
    connect(m_thresholdSlider, &QSlider::sliderReleased, this, [] { Settings::shared().sync(); });
    m_thresholdLabel = new kit::Text(QString(), kit::font(kit::TextStyle::Body), kit::primaryLabel(), this);
    m_thresholdLabel->setObjectName(QStringLiteral("cpuThresholdLabel"));
    // Reserving the width of "100%" keeps the slider from changing width when the label moves
    // between two and three digits.
    m_thresholdLabel->setMinimumWidth(QFontMetrics(m_thresholdLabel->font()).horizontalAdvance(QStringLiteral("100%")));
    m_primaryTexts << m_thresholdLabel;
    row->addWidget(label);
    row->addWidget(m_thresholdSlider, 1);
    row->addWidget(m_thresholdLabel);
    box->addLayout(row);

    box->addWidget(constantOn(QStringLiteral("New Network Connection Alerts")));
    box->addWidget(constantOn(QStringLiteral("Disk Space Low Alerts")));
    return kit::wrap(box, this);
}

QWidget* SettingsPage::buildUpdates() {
    auto* box = kit::vstack(8);

    // This blue fill is only a first value; applyTheme replaces it with the theme's accent.
    m_offerBox = new kit::RoundedRect(kit::withOpacity(kit::blue(), 0.08), 8, this);
    m_offerBox->setObjectName(QStringLiteral("updateOffer"));
    auto* offer = kit::vstack(8, kit::insetsAll(kit::kDefaultPadding));
    auto* titleRow = kit::hstack(8);
    m_offerIcon = new kit::SymbolView(QStringLiteral("arrow.down.circle.fill"), 13, kit::blue(), m_offerBox);
    m_offerTitle = new kit::Text(QString(), kit::systemFont(13, QFont::Bold), kit::primaryLabel(), m_offerBox);
    m_offerTitle->setObjectName(QStringLiteral("updateOfferTitle"));
    // The version, the notes and the error come from the update service:
    // none of them may widen the page.
    m_offerTitle->setElideMode(Qt::ElideRight);
    m_primaryTexts << m_offerTitle;
    titleRow->addWidget(m_offerIcon);
    titleRow->addWidget(m_offerTitle, 1);
    offer->addLayout(titleRow);
    m_releaseNotes = new kit::Text(QString(), kit::font(kit::TextStyle::Caption), kit::secondaryLabel(), m_offerBox);
    m_releaseNotes->setObjectName(QStringLiteral("releaseNotes"));
    // Breaking anywhere lets long unbroken tokens in the notes wrap instead of widening the box.
    m_releaseNotes->setWrapAnywhere(true);
    m_releaseNotes->setContentsMargins(24, 0, 0, 0);
    m_secondaryTexts << m_releaseNotes;
    offer->addWidget(m_releaseNotes);
    auto* downloadRow = kit::hstack(0, kit::insets(0, 24, 0, 0));
    m_downloadButton = new kit::FilledButton(QStringLiteral("Download & Install"), kit::FilledButton::Style::Prominent, m_offerBox);
    // Nothing happens without an updater or a download URL. A DesktopServices set in the context
    // takes precedence over the shared one.
    connect(m_downloadButton, &QAbstractButton::clicked, this, [this] {
        const std::optional<QUrl> url = m_ctx.updater ? m_ctx.updater->downloadURL() : std::nullopt;
        if (!url) return;
        DesktopServices* desktop = m_ctx.desktop ? m_ctx.desktop : &DesktopServices::shared();
        desktop->openUrl(*url);
    });
    downloadRow->addWidget(m_downloadButton);
    kit::addFlexibleSpace(downloadRow);
    offer->addLayout(downloadRow);
    m_offerBox->setLayout(offer);
    box->addWidget(m_offerBox);

    auto* checkLayout = kit::hstack(kit::kDefaultSpacing);
    m_checkRow = kit::wrap(checkLayout, this);
    m_checkRow->setObjectName(QStringLiteral("updateCheckRow"));
    m_checkButton = new kit::FilledButton(QString(), kit::FilledButton::Style::Bordered, m_checkRow);
    m_checkButton->setObjectName(QStringLiteral("checkForUpdates"));
    // The spinner is a child of the button; refreshUpdates centres it and shows it only while
    // checking.
    m_checkSpinner = new kit::Spinner(m_checkButton);
    m_checkSpinner->setScale(0.5);
    connect(m_checkButton, &QAbstractButton::clicked, this, [this] {
        if (m_ctx.updater) m_ctx.updater->checkForUpdates();
    });
    m_upToDate = new kit::Text(QStringLiteral("You are on the latest version."), kit::font(kit::TextStyle::Caption),
                               kit::secondaryLabel(), m_checkRow);
    m_upToDate->setObjectName(QStringLiteral("upToDate"));
    m_secondaryTexts << m_upToDate;
    m_error = new kit::Text(QString(), kit::font(kit::TextStyle::Caption), kit::red(), m_checkRow);
    m_error->setObjectName(QStringLiteral("updateError"));
    m_error->setElideMode(Qt::ElideRight);
    checkLayout->addWidget(m_checkButton);
    checkLayout->addWidget(m_upToDate);
    checkLayout->addWidget(m_error);
    kit::addFlexibleSpace(checkLayout);
    box->addWidget(m_checkRow);
    return kit::wrap(box, this);
}

void SettingsPage::refreshSettings() {
    const Settings& s = Settings::shared();
    m_fullPath->toggle()->setChecked(s.boolValue(SettingKeys::ShowFullProcessPath));
    m_advancedMode->toggle()->setChecked(s.boolValue(SettingKeys::AdvancedMode));
    const double threshold = s.doubleValue(SettingKeys::CpuAlertThreshold);
    m_thresholdLabel->setText(cpuThresholdText(threshold));
    if (std::isfinite(threshold)) {
        const int position = int(std::lround(std::clamp(threshold, 50.0, 100.0) * kSliderScale));
        if (m_thresholdSlider->value() != position && !m_thresholdSlider->isSliderDown()) {
            const QSignalBlocker quiet(m_thresholdSlider);
            m_thresholdSlider->setValue(position);
        }
    }
    // Blocked so that selecting the stored persona does not store it again.
    const QSignalBlocker quiet(m_personaPicker);
    m_personaPicker->setCurrentIndex(int(WorkspacePersona::current().value()));
}

// Without a manager the switch shows off and is disabled.
void SettingsPage::refreshLaunchAtLogin() {
    m_launchAtLogin->toggle()->setChecked(m_ctx.launchManager && m_ctx.launchManager->isEnabled());
    m_launchAtLogin->setEnabled(m_ctx.launchManager != nullptr);
}

// Without an updater the default state applies: no offer, the check row with a disabled button,
// and neither the up-to-date line nor an error.
void SettingsPage::refreshUpdates() {
    const AutoUpdater* u = m_ctx.updater;
    const UpdateBlockState state =
        u ? updateBlockState(u->isChecking(), u->hasChecked(), u->updateAvailable(), u->latestVersion(), u->errorMessage())
          : UpdateBlockState();
    m_offerBox->setVisible(state.offer);
    m_checkRow->setVisible(!state.offer);
    if (state.offer) {
        // u is non-null here, because an offer needs an updater, and updateBlockState made sure
        // latestVersion holds a value.
        m_offerTitle->setText(QStringLiteral("Update Available: Version ") + u->latestVersion().value_or(QString()));
        m_releaseNotes->setText(u->releaseNotes().value_or(QString()));
        m_releaseNotes->setVisible(u->releaseNotes().has_value());
    }
    // While checking, the text is cleared so only the spinner shows, and the button is fixed at 48
    // px wide. Otherwise the limits from that state are lifted and the button is fixed at the size
    // of its text.
    m_checkButton->setEnabled(!state.checking && u);
    m_checkButton->setText(state.checking ? QString() : QStringLiteral("Check for Updates"));
    if (state.checking) {
        m_checkButton->setFixedSize(QSize(48, m_checkButton->sizeHint().height()));
    } else {
        m_checkButton->setMinimumSize(0, 0);
        m_checkButton->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        m_checkButton->setFixedSize(m_checkButton->sizeHint());
    }
    m_checkSpinner->setVisible(state.checking);
    // Centres the spinner on the button. For example, a 48x24 button and a 16x16 spinner put it at
    // (16, 4).
    const QSize spin = m_checkSpinner->sizeHint();
    m_checkSpinner->setGeometry(QRect(QPoint((m_checkButton->width() - spin.width()) / 2,
                                             (m_checkButton->height() - spin.height()) / 2),
                                      spin));
    m_upToDate->setVisible(state.showUpToDate);
    m_error->setVisible(state.error.has_value());
    m_error->setText(state.error.value_or(QString()));
}

// Recolours every tracked text, all LabeledToggles found among the children (including the alert
// toggles), the dividers and the update controls from the theme's colour scheme and accent.
void SettingsPage::applyTheme() {
    const AppTheme theme = themeOf(m_ctx);
    const kit::ColorScheme scheme = kit::schemeOf(theme);
    const QColor accent = theme.accentColor();
    for (kit::Text* t : m_headings) t->setColor(kit::primaryLabel(scheme));
    for (kit::Text* t : m_primaryTexts) t->setColor(kit::primaryLabel(scheme));
    for (kit::Text* t : m_secondaryTexts) t->setColor(kit::secondaryLabel(scheme));
    for (LabeledToggle* t : findChildren<LabeledToggle*>()) {
        t->label()->setColor(kit::primaryLabel(scheme));
        t->toggle()->setTint(accent);
    }
    const QColor primary = kit::primaryLabel(scheme);
    // Rebuilding the colour from its RGB parts drops any alpha in the label colour before the 20%
    // opacity is applied.
    for (kit::Divider* d : m_dividers) d->setLineColor(kit::withOpacity(QColor(primary.red(), primary.green(), primary.blue()), 0.2));
    m_tourButton->setAccent(accent);
    kit::styleSlider(m_thresholdSlider, accent, scheme);
    m_offerBox->setFill(kit::withOpacity(accent, 0.08));
    m_offerIcon->setColor(accent);
    m_downloadButton->setTint(accent);
    // A faint fill: black at alpha 20 on light schemes, white at alpha 26 otherwise.
    m_checkButton->setTint(scheme == kit::ColorScheme::Light ? QColor(0, 0, 0, 20) : QColor(255, 255, 255, 26));
    m_checkButton->setTextColor(kit::primaryLabel(scheme));
    m_checkSpinner->setColor(kit::secondaryLabel(scheme));
    m_error->setColor(kit::red(scheme));
    // Blocked so that selecting the current theme does not call setCurrentTheme again.
    const QSignalBlocker quiet(m_themePicker);
    m_themePicker->setCurrentIndex(int(AppTheme::allCases().indexOf(theme)));
    m_personaPicker->setTint(scheme == kit::ColorScheme::Light ? QColor(255, 255, 255) : QColor(255, 255, 255, 60));
}

void SettingsPage::onPersonaStored() {
    // Any change of the stored persona while this page shows (the picker or
    // anything else) moves the dashboard to that persona's first page.
    // A page left a moment ago (deleted on a later pass) no longer acts.
    if (m_ctx.selectedSidebarItem() != QLatin1String("Settings")) return;
    // m_persona starts as the persona at construction. Storing the same persona again returns here
    // without moving the dashboard.
    const WorkspacePersona now = WorkspacePersona::current();
    if (now == m_persona) return;
    m_persona = now;
    m_ctx.setSelectedSidebarItem(firstPageOf(now));
}

// The page is created without a parent; whoever calls this takes ownership.
QWidget* makeSettingsPage(DashboardContext& ctx) { return new SettingsPage(ctx); }

}  // namespace vigil
