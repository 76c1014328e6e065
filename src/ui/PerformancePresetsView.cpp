/*
 * Builds the performance-profile page. TelemetryRow shows a label over a value. PresetCard is a
 * button showing one preset's badge, check or empty circle, name and two-line description over a
 * painted rounded fill. PerformancePresetsView builds a scrolling page of header, banner, a
 * two-column grid of cards, a modifiers panel and a log. build() must run before appendLog() and
 * refresh(), because both write into the widgets it creates. refresh() re-reads the active preset,
 * the executing flag, the battery status and the theme, then recolours every part. It runs on each
 * PresetManager signal and on a theme change. Tapping a card defers applyPreset() to the main
 * thread and logs one line before it and one when it completes.
 */
#include "ui/PerformancePresetsView.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/main_thread.h"
#include "services/PresetManager.h"
#include "services/ThemeManager.h"
#include "ui/kit/kit.h"

namespace vigil {

namespace {

// Maps the theme's light flag to the kit colour scheme every colour below is taken from.
kit::ColorScheme schemeFor(bool light) { return light ? kit::ColorScheme::Light : kit::ColorScheme::Dark; }

// The inactive card's state mark: an empty 12 x 12 circle.
class EmptyCircle : public QWidget {
public:
    explicit EmptyCircle(QWidget* parent) : QWidget(parent) {
        setFixedSize(12, 12);
        // Clicks pass through the circle to the card button underneath.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    QColor colour;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(colour, 1.5));
        // The ellipse is inset by half of the 1.5 px pen, so the stroke stays within the 12 px
        // square: 0.75 + 10.5 + 0.75 = 12.
        p.drawEllipse(QRectF(0.75, 0.75, 10.5, 10.5));
    }
};

kit::Text* makeText(const QString& text, const QFont& font, QWidget* parent) {
    auto* t = new kit::Text(text, font);
    t->setParent(parent);
    // Every label made here ignores the mouse, so a press anywhere on a card reaches the card
    // itself.
    t->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Inside a button a label would take the button's text role.
    t->setForegroundRole(QPalette::WindowText);
    return t;
}

}  // namespace

// ---- TelemetryRow ----

TelemetryRow::TelemetryRow(const QString& label, const QString& value, QWidget* parent)
    : QWidget(parent), m_label(label), m_value(value) {
    auto* stack = kit::vstack(1);
    stack->setAlignment(Qt::AlignLeft);
    // The label is shown in upper case, while m_label keeps the text as given.
    m_labelText = makeText(label.toUpper(), kit::systemFont(7, QFont::Bold), this);
    m_valueText = makeText(value, kit::systemFont(10, QFont::Medium, kit::FontDesign::Rounded), this);
    stack->addWidget(m_labelText);
    stack->addWidget(m_valueText);
    setLayout(stack);
}

void TelemetryRow::setValue(const QString& value) {
    m_value = value;
    // m_value and the shown text are updated together.
    m_valueText->setText(value);
}

void TelemetryRow::setColours(const QColor& primary, const QColor& secondary) {
    // The label takes the secondary colour and the value the primary one.
    m_labelText->setColor(secondary);
    m_valueText->setColor(primary);
}

// ---- PresetCard ----

PresetCard::PresetCard(PerformancePreset preset, QWidget* parent) : QAbstractButton(parent), m_preset(preset) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(preset.rawValue());
    // The small minimum width and the Expanding policy let the grid's two columns share the width
    // equally, instead of each holding out for the 200 px hint.
    setMinimumWidth(10);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* stack = kit::vstack(6, kit::insetsAll(10));
    auto* top = kit::hstack();
    m_badge = new kit::SymbolBadge(24, 11, this);
    top->addWidget(m_badge);
    kit::addFlexibleSpace(top);
    // The check mark and the empty circle sit side by side in the top row. setState() shows
    // exactly one of them.
    m_stateMark = new kit::SymbolView(QString(), 12, QColor(), this);
    m_stateMark->setAttribute(Qt::WA_TransparentForMouseEvents);
    top->addWidget(m_stateMark);
    auto* circle = new EmptyCircle(this);
    // The circle is not kept in a member, so setState() finds it by this object name.
    circle->setObjectName(QStringLiteral("emptyCircle"));
    top->addWidget(circle);
    stack->addLayout(top);
    m_name = makeText(preset.rawValue(), kit::systemFont(11, QFont::Bold), this);
    stack->addWidget(m_name);
    m_description = makeText(preset.description(), kit::systemFont(8), this);
    m_description->setWordWrap(true);
    m_description->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // At most two lines.
    m_description->setMaximumHeight(QFontMetrics(m_description->font()).lineSpacing() * 2 + 1);
    stack->addWidget(m_description);
    setLayout(stack);
    // A card starts inactive in the dark scheme until the view's refresh() sets its real state.
    setState(false, false);
}

// Prefers 200 px of width. The height comes from the layout, or 80 without one.
QSize PresetCard::sizeHint() const { return {200, layout() ? layout()->sizeHint().height() : 80}; }

void PresetCard::setState(bool active, bool light) {
    m_active = active;
    // Both flags are kept for paintEvent(), which draws from them rather than from arguments.
    m_light = light;
    const QColor colour = PerformancePresetsView::presetColor(m_preset, light);
    const kit::ColorScheme scheme = schemeFor(light);
    // An active badge fills at 20% of the preset colour, an inactive one at 8%.
    m_badge->set(m_preset.icon(), kit::withOpacity(colour, active ? 0.2 : 0.08), colour);
    auto* circle = findChild<EmptyCircle*>(QStringLiteral("emptyCircle"));
    if (active) {
        m_stateMark->setSymbolName(QStringLiteral("checkmark.circle.fill"));
        m_stateMark->setColor(colour);
        m_stateMark->show();
        circle->hide();
    } else {
        m_stateMark->hide();
        circle->colour = kit::withOpacity(kit::primaryLabel(scheme), 0.2);
        circle->show();
        // The colour is a plain field the widget does not watch, so a repaint is requested
        // explicitly.
        circle->update();
    }
    m_name->setColor(kit::primaryLabel(scheme));
    m_description->setColor(kit::secondaryLabel(scheme));
    // The card paints its fill under the badge and the state mark: their
    // symbols are made readable over it.
    kit::setFillBeneath(this, active ? kit::withOpacity(colour, 0.08) : kit::withOpacity(kit::primaryLabel(scheme), 0.03));
    update();
}

void PresetCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor colour = PerformancePresetsView::presetColor(m_preset, m_light);
    const QColor primary = kit::primaryLabel(schemeFor(m_light));
    const QRectF r(rect());
    // Active cards fill at 8% of the preset colour and draw a 40% border. Inactive cards use the
    // primary label colour at 3% and 8%.
    p.fillPath(kit::continuousRoundedRect(r, 8), m_active ? kit::withOpacity(colour, 0.08) : kit::withOpacity(primary, 0.03));
    p.setPen(QPen(m_active ? kit::withOpacity(colour, 0.4) : kit::withOpacity(primary, 0.08), 1));
    p.setBrush(Qt::NoBrush);
    // The outline rectangle is inset by half a pixel, so the 1 px stroke falls on pixel centres
    // inside the card.
    p.drawPath(kit::continuousRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 8));
}

// ---- PerformancePresetsView ----

QColor PerformancePresetsView::presetColor(PerformancePreset preset, bool light) {
    const kit::ColorScheme s = schemeFor(light);
    switch (preset.value()) {
    case PerformancePreset::inferenceMax: return kit::purple(s);
    case PerformancePreset::localTraining: return kit::orange(s);
    case PerformancePreset::compileMax: return kit::yellow(s);
    case PerformancePreset::creativeMax: return kit::pink(s);
    case PerformancePreset::gameMode: return kit::cyan(s);
    case PerformancePreset::ecoDev: return kit::green(s);
    case PerformancePreset::vanillaMac: return kit::blue(s);
    }
    // Reached only for a value outside the listed cases, which then gets blue.
    return kit::blue(s);
}

QStringList PerformancePresetsView::modifierLabels() {
    // The order here is the order of modifierValues() and of m_modifierRows, matched by index.
    return {QStringLiteral("Turbofan Maximum Override"), QStringLiteral("Caffeinate Display/Disk Sleep"),
            QStringLiteral("AI Helpers (Ollama, Conda)"), QStringLiteral("Compiler Priority Level")};
}

QStringList PerformancePresetsView::modifierValues(PerformancePreset preset) {
    const auto p = preset.value();
    // For localTraining this gives "AUTO", "ACTIVE (NO SHUTDOWN)", "NORMAL", "HIGH (NICE -5)".
    // Every other preset gets defaults except in its own slot.
    return {p == PerformancePreset::inferenceMax ? QStringLiteral("ACTIVE (SMC KEY)") : QStringLiteral("AUTO"),
            p == PerformancePreset::localTraining ? QStringLiteral("ACTIVE (NO SHUTDOWN)") : QStringLiteral("AUTO"),
            p == PerformancePreset::ecoDev ? QStringLiteral("SUSPENDED (SIGSTOP)") : QStringLiteral("NORMAL"),
            p == PerformancePreset::localTraining ? QStringLiteral("HIGH (NICE -5)") : QStringLiteral("DEFAULT")};
}

PerformancePresetsView::PerformancePresetsView(QWidget* parent)
    : PerformancePresetsView(&PresetManager::shared(), &ThemeManager::shared(), parent) {}

PerformancePresetsView::PerformancePresetsView(PresetManager* presetManager, ThemeManager* themeManager, QWidget* parent)
    : QWidget(parent),
      m_presetManager(presetManager),
      m_themeManager(themeManager) {
    setObjectName(QStringLiteral("performancePresetsView"));
    // The page is built first, because the seed lines below and refresh() both write into its
    // widgets.
    build();
    // The seed lines; the last one names the default profile whatever is active.
    for (const QString& line : {QStringLiteral("macOS vigilor kernel daemon active."),
                                QStringLiteral("Awaiting target performance selection..."),
                                QStringLiteral("Current profile: Vanilla Mac")})
        appendLog(line);
    for (auto signal : {&PresetManager::activePresetChanged, &PresetManager::isExecutingChanged,
                        &PresetManager::currentStatusChanged, &PresetManager::batteryStatusChanged})
        connect(m_presetManager, signal, this, &PerformancePresetsView::refresh);
    // The theme manager is optional: without it, isLight() is false and accent() falls back to
    // blue.
    if (m_themeManager) connect(m_themeManager, &ThemeManager::currentThemeChanged, this, &PerformancePresetsView::refresh);
    refresh();
}

bool PerformancePresetsView::isLight() const { return m_themeManager && m_themeManager->currentTheme().isLight(); }

QColor PerformancePresetsView::accent() const {
    return m_themeManager ? m_themeManager->currentTheme().accentColor() : kit::blue();
}

void PerformancePresetsView::build() {
    auto* outer = kit::vstack(0);
    setLayout(outer);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Scroll bars are off and the body follows the viewport's width, so only vertical overflow can
    // occur.
    scroll->setWidgetResizable(true);
    outer->addWidget(scroll);
    auto* body = new QWidget;
    auto* sections = kit::vstack(18, kit::insets(0, 0, 20, 0));
    body->setLayout(sections);

    // 1. Header row.
    auto* header = kit::hstack(kit::kDefaultSpacing, kit::insets(4, 10, 0, 10));
    m_headerSymbol = new kit::SymbolView(QStringLiteral("bolt.shield.fill"), 14, accent(), body);
    header->addWidget(m_headerSymbol);
    m_headerTitle = makeText(QStringLiteral("PERFORMANCE PROFILE CONFIGURATOR"), kit::systemFont(11, QFont::Bold), body);
    header->addWidget(m_headerTitle);
    kit::addFlexibleSpace(header);
    m_spinnerFrame = new QWidget(body);
    m_spinnerFrame->setFixedSize(14, 14);
    m_spinner = new kit::Spinner(m_spinnerFrame);
    m_spinner->setScale(0.6);
    // The 32 px spinner is placed at −9, so its centre at 16 − 9 = 7 is the centre of the 14 px
    // frame.
    m_spinner->setGeometry(-9, -9, 32, 32);
    header->addWidget(m_spinnerFrame);
    // The badge and the spinner share the header's end. refresh() shows the spinner while a preset
    // runs and the badge otherwise.
    m_badge = new kit::RoundedRect(QColor(), 4, body);
    auto* badgeStack = kit::hstack(0, kit::insetsHV(6, 2));
    m_badgeText = makeText(QString(), kit::systemFont(8, QFont::Bold), m_badge);
    badgeStack->addWidget(m_badgeText);
    m_badge->setLayout(badgeStack);
    header->addWidget(m_badge);
    sections->addLayout(header);

    // 2. Banner.
    auto* bannerRow = kit::hstack(0, kit::insets(0, 10, 0, 10));
    m_banner = new kit::RoundedRect(QColor(), 10, body);
    auto* banner = kit::hstack(12, kit::insetsAll(10));
    m_bannerIcon = new kit::SymbolBadge(36, 16, m_banner);
    banner->addWidget(m_bannerIcon);
    auto* bannerText = kit::vstack(1);
    m_bannerName = makeText(QString(), kit::systemFont(12, QFont::Bold, kit::FontDesign::Rounded), m_banner);
    m_bannerDescription = makeText(QString(), kit::systemFont(9), m_banner);
    m_bannerDescription->setElideMode(Qt::ElideRight);
    // The Ignored policy keeps a long description from widening the banner. It is elided instead.
    m_bannerDescription->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    bannerText->addWidget(m_bannerName);
    bannerText->addWidget(m_bannerDescription);
    banner->addLayout(bannerText, 1);
    m_batteryChip = new kit::RoundedRect(QColor(), 6, m_banner);
    auto* chip = kit::hstack(0, kit::insetsHV(8, 4));
    m_batteryText = makeText(QString(), kit::systemFont(10, QFont::Bold, kit::FontDesign::Monospaced), m_batteryChip);
    chip->addWidget(m_batteryText);
    m_batteryText->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    m_batteryChip->setLayout(chip);
    // The chip keeps a fixed size, so the description column is the one that gives way.
    m_batteryChip->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    banner->addWidget(m_batteryChip);
    m_banner->setLayout(banner);
    bannerRow->addWidget(m_banner);
    sections->addLayout(bannerRow);

    // 3. Grid: two equal columns, one card per preset.
    auto* grid = new QGridLayout;
    grid->setContentsMargins(10, 0, 10, 0);
    grid->setHorizontalSpacing(kit::kDefaultSpacing);
    grid->setVerticalSpacing(10);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    const QList<PerformancePreset> presets = PerformancePreset::allCases();
    for (int i = 0; i < presets.size(); ++i) {
        auto* card = new PresetCard(presets[i], body);
        connect(card, &QAbstractButton::clicked, this, [this, p = presets[i]] { tapPreset(p); });
        // Cards fill rows two at a time: index 4 goes to row 2, column 0, and index 5 to row 2,
        // column 1.
        grid->addWidget(card, i / 2, i % 2);
        m_cards << card;
    }
    sections->addLayout(grid);

    // 4. Modifiers and the log, side by side.
    auto* panels = kit::hstack(12, kit::insets(0, 10, 0, 10));
    panels->setAlignment(Qt::AlignTop);
    m_telemetryPanel = new kit::RoundedRect(QColor(), 8, body);
    auto* telemetry = kit::vstack(6, kit::insetsAll(8));
    m_telemetryTitle = makeText(QStringLiteral("HARDWARE MODIFIERS"), kit::systemFont(8, QFont::Bold, kit::FontDesign::Monospaced), m_telemetryPanel);
    telemetry->addWidget(m_telemetryTitle);
    auto* rows = kit::vstack(5);
    const QStringList labels = modifierLabels();
    for (const QString& label : labels) {
        // Each row starts with an empty value. refresh() fills in the active preset's values.
        auto* row = new TelemetryRow(label, QString(), m_telemetryPanel);
        rows->addWidget(row);
        m_modifierRows << row;
    }
    telemetry->addLayout(rows);
    telemetry->addStretch(1);
    m_telemetryPanel->setLayout(telemetry);
    panels->addWidget(m_telemetryPanel, 1, Qt::AlignTop);

    m_logsPanel = new kit::RoundedRect(QColor(), 8, body);
    auto* logs = kit::vstack(4, kit::insetsAll(8));
    m_logsTitle = makeText(QStringLiteral("DAEMON EXECUTIONS"), kit::systemFont(8, QFont::Bold, kit::FontDesign::Monospaced), m_logsPanel);
    logs->addWidget(m_logsTitle);
    auto* logBox = new kit::RoundedRect(QColor(), 6, m_logsPanel);
    logBox->setObjectName(QStringLiteral("logBox"));
    auto* logBoxStack = kit::vstack(0, kit::insetsAll(6));
    auto* logScroll = new QScrollArea(logBox);
    logScroll->setObjectName(QStringLiteral("logScroll"));
    logScroll->setFrameShape(QFrame::NoFrame);
    logScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    logScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    logScroll->setWidgetResizable(true);
    // The log shows a fixed 62 px window with no scroll bars.
    logScroll->setFixedHeight(62);
    m_logList = new QWidget;
    m_logLayout = kit::vstack(3);
    m_logLayout->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    m_logList->setLayout(m_logLayout);
    logScroll->setWidget(m_logList);
    // Backgrounds are not auto-filled, so the log box's rounded fill shows through the scroll
    // area.
    logScroll->viewport()->setAutoFillBackground(false);
    m_logList->setAutoFillBackground(false);
    logBoxStack->addWidget(logScroll);
    logBox->setLayout(logBoxStack);
    logs->addWidget(logBox);
    m_logsPanel->setLayout(logs);
    panels->addWidget(m_logsPanel, 1, Qt::AlignTop);
    sections->addLayout(panels);
    sections->addStretch(1);

    scroll->setWidget(body);
    scroll->viewport()->setAutoFillBackground(false);
    body->setAutoFillBackground(false);
}

void PerformancePresetsView::appendLog(const QString& line) {
    // Every line is kept in m_executionLogs and gets its own row. Nothing is ever removed, so rows
    // accumulate.
    m_executionLogs << line;
    auto* row = new QWidget(m_logList);
    row->setObjectName(QStringLiteral("logRow"));
    auto* h = kit::hstack(4);
    h->setAlignment(Qt::AlignTop);
    // Bold: the thin strokes of a small prompt would never show the accent in full.
    auto* dollar = makeText(QStringLiteral("$"), kit::systemFont(8, QFont::Bold, kit::FontDesign::Monospaced), row);
    dollar->setObjectName(QStringLiteral("dollar"));
    dollar->setColor(accent());
    auto* text = makeText(line, kit::systemFont(8, QFont::Normal, kit::FontDesign::Monospaced), row);
    text->setObjectName(QStringLiteral("logText"));
    // A status line may carry a failure's description (a path, a command):
    // it wraps, inside a long word too, and never widens the page.
    text->setWrapAnywhere(true);
    // Colours are taken from the current theme here, and refresh() recolours existing rows when
    // the theme changes.
    text->setColor(kit::withOpacity(kit::primaryLabel(schemeFor(isLight())), 0.8));
    h->addWidget(dollar, 0, Qt::AlignTop);
    h->addWidget(text, 1);
    row->setLayout(h);
    m_logLayout->addWidget(row);
}

QList<QWidget*> PerformancePresetsView::logRows() const {
    // Only direct children named "logRow" count, which skips the labels inside each row.
    return m_logList->findChildren<QWidget*>(QStringLiteral("logRow"), Qt::FindDirectChildrenOnly);
}

void PerformancePresetsView::tapPreset(PerformancePreset preset) {
    // A task on the main thread: the tap returns at once.
    QPointer<PerformancePresetsView> self(this);
    QPointer<PresetManager> manager(m_presetManager);
    runOnMain([self, manager, preset] {
        if (!self || !manager) return;
        self->appendLog(QStringLiteral("Applying ") + preset.rawValue() + QStringLiteral(" system properties..."));
        manager->applyPreset(preset, [self, manager] {
            // The run's closing line; it reaches no page once the page is gone.
            if (self && manager) self->appendLog(manager->currentStatus());
        });
    });
}

// Empty while the badge is hidden during execution. isVisibleTo(this) keeps the result independent
// of whether the page itself is on screen.
QString PerformancePresetsView::badgeText() const { return m_badge->isVisibleTo(this) ? m_badgeText->text() : QString(); }
bool PerformancePresetsView::isSpinnerShown() const { return m_spinnerFrame->isVisibleTo(this); }
QString PerformancePresetsView::bannerName() const { return m_bannerName->text(); }
QString PerformancePresetsView::bannerDescription() const { return m_bannerDescription->text(); }
QString PerformancePresetsView::batteryChipText() const { return m_batteryText->text(); }
QColor PerformancePresetsView::bannerBorderColor() const { return m_banner->stroke(); }

void PerformancePresetsView::refresh() {
    const bool light = isLight();
    const kit::ColorScheme scheme = schemeFor(light);
    const QColor primary = kit::primaryLabel(scheme);
    const QColor secondary = kit::secondaryLabel(scheme);
    const PerformancePreset active = m_presetManager->activePreset();
    const QColor colour = presetColor(active, light);

    m_headerSymbol->setColor(accent());
    m_headerTitle->setColor(primary);
    const bool executing = m_presetManager->isExecuting();
    // The spinner and the badge are never shown together.
    m_spinnerFrame->setVisible(executing);
    m_badge->setVisible(!executing);
    m_badgeText->setText(QStringLiteral("Active Profile: ") + active.rawValue());
    m_badgeText->setColor(colour);
    m_badge->setFill(kit::withOpacity(colour, 0.15));

    m_banner->setFill(kit::withOpacity(primary, 0.04));
    m_banner->setStroke(kit::withOpacity(colour, 0.25), 1);
    m_bannerIcon->set(active.icon(), kit::withOpacity(colour, 0.15), colour);
    m_bannerName->setText(active.rawValue().toUpper());
    m_bannerName->setColor(primary);
    m_bannerDescription->setText(active.description());
    m_bannerDescription->setColor(secondary);
    m_batteryChip->setFill(kit::withOpacity(primary, 0.08));
    // The battery text is prefixed with a fixed symbol and a space.
    m_batteryText->setText(QStringLiteral("\U0001F50B ") + m_presetManager->batteryStatus());
    m_batteryText->setColor(primary);

    // Cards are compared by preset, so only the card equal to the active preset is drawn active.
    for (PresetCard* card : m_cards) card->setState(card->preset() == active, light);

    for (kit::RoundedRect* panel : {m_telemetryPanel, m_logsPanel}) {
        panel->setFill(kit::withOpacity(primary, 0.03));
        panel->setStroke(kit::withOpacity(primary, 0.08), 1);
    }
    m_telemetryTitle->setColor(secondary);
    m_logsTitle->setColor(secondary);
    if (auto* box = findChild<kit::RoundedRect*>(QStringLiteral("logBox"))) box->setFill(kit::withOpacity(primary, 0.06));
    const QStringList values = modifierValues(active);
    for (int i = 0; i < m_modifierRows.size(); ++i) {
        // The values are indexed by row. modifierValues() returns four entries, one for each label
        // and row.
        m_modifierRows[i]->setValue(values[i]);
        m_modifierRows[i]->setColours(primary, secondary);
    }
    // Log lines added before a theme change are recoloured to the current accent and primary
    // colour.
    for (QWidget* row : logRows()) {
        if (auto* d = row->findChild<kit::Text*>(QStringLiteral("dollar"))) d->setColor(accent());
        if (auto* t = row->findChild<kit::Text*>(QStringLiteral("logText"))) t->setColor(kit::withOpacity(primary, 0.8));
    }
}

}  // namespace vigil
