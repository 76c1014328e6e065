/*
 * Builds one line of a process list and keeps it in step with its data, the colour scheme and the
 * AI insight popover. The constructor lays out an icon holder (an image or a symbol, only one
 * shown), the name, the ask and freeze buttons, the priority badge, a stretch and the value.
 * setFields stores the caller's data and apply() pushes it into the widgets, then applyScheme()
 * colours them. The scheme is applied again on parent, palette and show events. askAI() toggles
 * m_showAI, asks for an explanation at most once per answer, and applyPopover() turns m_showAI,
 * m_loading and m_answer into the lazily built popover.
 */
#include "ui/ProcessRow.h"

#include <QLabel>

#include "core/settings.h"
#include "services/AIService.h"

namespace vigil {

using namespace kit;

namespace {
// A function-local static shared by every row, created on first use and empty until setExplainer
// fills it.
ProcessRow::Explainer& explainerSlot() {
    static ProcessRow::Explainer slot;
    return slot;
}

// Goes to the installed explainer when the slot holds a function, otherwise to AIService's shared
// instance; the callback is moved through either way.
void explain(const QString& name, QObject* context, std::function<void(QString)> done) {
    if (explainerSlot()) explainerSlot()(name, context, std::move(done));
    else AIService::shared().explainProcess(name, context, std::move(done));
}
}  // namespace

// Storing an empty function makes explain() fall back to AIService again.
void ProcessRow::setExplainer(Explainer explainer) { explainerSlot() = std::move(explainer); }

ProcessRow::ProcessRow(const QString& icon, const QIcon& image, const QString& name, const QString& value,
                       const QColor& color, bool isSuspended, std::function<void()> onToggleSuspend, QWidget* parent)
    : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* row = hstack(kDefaultSpacing, insets(2, 0, 2, 0));
    setLayout(row);

    // The icon takes 20 pt either way: a 16 pt image with 2 pt around it, or
    // the symbol centred in a 20 pt wide frame.
    m_iconHolder = new QWidget;
    // Both the symbol and the image are added to the holder; apply() shows exactly one, so the
    // holder's fixed 20 x 20 box never changes size.
    m_iconHolder->setFixedWidth(20);
    auto* iconBox = hstack(0);
    m_iconHolder->setLayout(iconBox);
    m_symbol = new SymbolView(QString(), 13, white());
    m_symbol->setFrameWidth(20);
    auto* imageLabel = new QLabel;
    imageLabel->setFixedSize(16, 16);
    imageLabel->setScaledContents(true);
    m_image = imageLabel;
    iconBox->addWidget(m_symbol, 0, Qt::AlignCenter);
    iconBox->addWidget(m_image, 0, Qt::AlignCenter);
    m_iconHolder->setFixedHeight(20);
    row->addWidget(m_iconHolder, 0, Qt::AlignVCenter);

    m_nameLabel = new Text(QString(), systemFont(12, QFont::Medium), primaryLabel());
    m_nameLabel->setElideMode(Qt::ElideRight);
    row->addWidget(m_nameLabel, 0, Qt::AlignVCenter);

    m_ask = new PlainButton;
    m_ask->setSymbol(QStringLiteral("sparkles"), 10, purple());
    setHelp(m_ask, QStringLiteral("Ask AI what this process does"));
    connect(m_ask, &QAbstractButton::clicked, this, &ProcessRow::askAI);
    row->addWidget(m_ask, 0, Qt::AlignVCenter);

    m_freeze = new PlainButton;
    // The lambda reads m_onToggle at click time, so a callback replaced by setFields takes effect
    // without reconnecting; with no callback the click does nothing (and apply() hides the
    // button).
    connect(m_freeze, &QAbstractButton::clicked, this, [this] {
        if (m_onToggle) m_onToggle();
    });
    row->addWidget(m_freeze, 0, Qt::AlignVCenter);

    auto* badge = new RoundedRect(withOpacity(white(), 0.1), 4);
    auto* badgeBox = hstack(0, insetsAll(2));
    badge->setLayout(badgeBox);
    // The badge text stays "P0"; afterwards only its colour and visibility change here.
    m_badgeLabel = new Text(QStringLiteral("P0"), systemFont(8, QFont::Bold), primaryLabel());
    badgeBox->addWidget(m_badgeLabel);
    setHelp(badge, QStringLiteral("Process Niceness / Priority"));
    m_badge = badge;
    row->addWidget(m_badge, 0, Qt::AlignVCenter);

    // The stretch pushes the value label to the right edge whatever the name's width.
    row->addStretch(1);

    m_valueLabel = new Text(QString(), systemFont(12, QFont::DemiBold, FontDesign::Monospaced), primaryLabel());
    row->addWidget(m_valueLabel, 0, Qt::AlignVCenter);

    // Only the AdvancedMode key matters here: the badge shows or hides as the setting changes,
    // without a rebuild.
    connect(&Settings::shared(), &Settings::valueChanged, this, [this](const QString& key, const QVariant&) {
        if (key == SettingKeys::AdvancedMode) applyBadge();
    });

    // setFields runs apply(), which colours the labels; applyBadge then sets the badge's first
    // visibility.
    setFields(icon, image, name, value, color, isSuspended, std::move(onToggleSuspend));
    applyBadge();
}

void ProcessRow::setFields(const QString& icon, const QIcon& image, const QString& name, const QString& value,
                           const QColor& color, bool isSuspended, std::function<void()> onToggleSuspend) {
    m_icon = icon;
    m_imageIcon = image;
    m_name = name;
    m_value = value;
    m_color = color;
    m_suspended = isSuspended;
    m_onToggle = std::move(onToggleSuspend);
    apply();
}

void ProcessRow::apply() {
    const bool hasImage = !m_imageIcon.isNull();
    // A null QIcon means symbol mode: the symbol name from m_icon is shown instead of the image.
    m_symbol->setVisible(!hasImage);
    m_image->setVisible(hasImage);
    // Scaling the icon and setting it relayouts and repaints the row: done
    // only when the icon or the screen's pixel ratio changed.
    const qreal ratio = devicePixelRatioF();
    // m_imageKey and m_imageRatio start at 0, so the first image is always drawn; setting the same
    // icon again on the same screen (same cache key, same ratio) skips the scaling, and moving to
    // a 2.0 screen redraws it.
    if (hasImage && (m_imageKey != m_imageIcon.cacheKey() || m_imageRatio != ratio)) {
        static_cast<QLabel*>(m_image)->setPixmap(m_imageIcon.pixmap(QSize(16, 16), ratio));
        m_imageKey = m_imageIcon.cacheKey();
        m_imageRatio = ratio;
    }
    m_symbol->setSymbolName(m_icon);
    m_nameLabel->setText(m_name);

    // The freeze button exists in every row but is shown only when a toggle callback was given.
    m_freeze->setVisible(bool(m_onToggle));
    if (m_suspended) {
        m_freeze->setSymbol(QStringLiteral("play.fill"), 10, green());
        setHelp(m_freeze, QStringLiteral("Resume Process"));
    } else {
        m_freeze->setSymbol(QStringLiteral("snowflake"), 10, cyan());
        setHelp(m_freeze, QStringLiteral("Freeze Process to save battery"));
    }

    // m_value is kept while frozen, so resuming shows the figure again without the caller
    // resending it.
    m_valueLabel->setText(m_suspended ? QStringLiteral("FROZEN") : m_value);
    applyScheme();
}

void ProcessRow::applyScheme() {
    // The labels (and a white symbol) take the label colour of the scheme the
    // row sits in: white on the dark popover and pages, dark on a light page.
    const QColor label = primaryLabel(colorScheme(this));
    // White is treated as "follow the scheme": a white symbol turns dark on a light page, while
    // any other colour is kept as given.
    m_symbol->setColor(m_color == white() ? label : m_color);
    m_nameLabel->setColor(m_suspended ? blue() : label);
    m_valueLabel->setColor(m_suspended ? cyan() : label);
    m_badgeLabel->setColor(label);
}

void ProcessRow::changeEvent(QEvent* e) {
    // A row is built before it is placed: its scheme is known once it has a
    // parent. A change of theme reaches it as a new palette.
    if (e->type() == QEvent::ParentChange || e->type() == QEvent::PaletteChange) applyScheme();
    // The base handler still runs for every event type.
    QWidget::changeEvent(e);
}

void ProcessRow::showEvent(QShowEvent* e) {
    // A row built inside a list that had no window yet learns its scheme here.
    applyScheme();
    QWidget::showEvent(e);
}

void ProcessRow::applyBadge() { m_badge->setVisible(Settings::shared().boolValue(SettingKeys::AdvancedMode)); }

void ProcessRow::askAI() {
    // Each press flips the shown state: the first opens the popover, the next closes it.
    m_showAI = !m_showAI;
    applyPopover();
    if (!m_showAI) return;
    // An answer that has already arrived is shown again without a new request.
    if (m_answer) return;
    // Loading is set before the second applyPopover so the spinner is visible while the request
    // runs.
    m_loading = true;
    applyPopover();
    const QString name = m_name;
    // The QPointer lets the callback see whether the row was destroyed before the answer came
    // back.
    QPointer<ProcessRow> self(this);
    // The name is copied, so a later setFields with another name does not change what is asked.
    explain(name, this, [self](QString answer) {
        if (!self) return;
        // The answer is stored even if the popover was closed meanwhile; applyPopover then returns
        // early and it shows on the next open.
        self->m_answer = std::move(answer);
        self->m_loading = false;
        self->applyPopover();
    });
}

void ProcessRow::ensurePopover() {
    if (m_popover) return;
    // The popover is anchored to the ask button and always uses the dark scheme, whatever scheme
    // the row sits in.
    m_popover = new AnchoredPopover(m_ask, ColorScheme::Dark);
    QVBoxLayout* stack = m_popover->stack();
    stack->setSpacing(8);
    auto* header = hstack(kDefaultSpacing);
    header->addWidget(new SymbolView(QStringLiteral("sparkles"), 13, purple()), 0, Qt::AlignVCenter);
    header->addWidget(new Text(QStringLiteral("AI Insight"), kit::font(TextStyle::Headline), primaryLabel()), 0,
                      Qt::AlignVCenter);
    header->addStretch(1);
    stack->addLayout(header);
    m_spinner = new Spinner;
    m_spinner->setScale(0.5);
    m_spinner->setFixedSize(200, 50);
    stack->addWidget(m_spinner);
    m_answerLabel = new Text(QString(), systemFont(12), primaryLabel());
    m_answerLabel->setWrapAnywhere(true);
    m_answerLabel->setFixedWidth(200);
    stack->addWidget(m_answerLabel);
    // Without this, the next press would flip m_showAI from true to false and the popover would
    // stay closed.
    connect(m_popover, &AnchoredPopover::dismissed, this, [this] {
        // A click outside closes the popover: the shown flag follows.
        m_showAI = false;
    });
}

void ProcessRow::applyPopover() {
    if (!m_showAI) {
        if (m_popover && m_popover->isVisible()) m_popover->hide();
        return;
    }
    ensurePopover();
    m_spinner->setVisible(m_loading);
    // The answer label shows only when loading has ended and an answer exists; with m_loading true
    // the spinner shows alone.
    const bool answer = !m_loading && m_answer.has_value();
    m_answerLabel->setVisible(answer);
    m_answerLabel->setText(answer ? *m_answer : QString());
    // The popover relayouts before presenting, so its size fits whichever of spinner or answer is
    // visible.
    m_popover->relayout();
    if (!m_popover->isVisible()) m_popover->present();
}

}  // namespace vigil
