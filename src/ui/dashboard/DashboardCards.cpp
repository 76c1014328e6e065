/*
 * Builds small dashboard tiles: a sensor ring, a sensor row with divider, memory and network
 * tiles, and a tips panel. Each is a fixed layout of kit::Text labels, and its setters touch a
 * label only when the value actually differs. Label colours depend on the window's colour scheme,
 * so each widget re-applies them in applyScheme on show and after palette or parent changes; the
 * constructor's colours were taken before the widget sat in its final window. Colours passed in by
 * callers stay outside applyScheme, so scheme changes never overwrite them. Backgrounds of the
 * tiles come from paintTile.
 */
#include "ui/dashboard/DashboardCards.h"

#include <QEvent>
#include <QPainter>

#include "ui/kit/kit.h"

namespace vigil {

namespace {

QFont bold(QFont f) {
    f.setWeight(QFont::Bold);
    return f;
}

// The half-pixel inset puts a 1-pixel stroke on pixel centres so it is not clipped at the widget's
// edge. The radius is 10. The default, invalid QColor means fill only, with no outline.
void paintTile(QWidget* w, double opacity, const QColor& stroke = QColor()) {
    QPainter p(w);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(w->rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath path = kit::continuousRoundedRect(r, 10);
    p.fillPath(path, kit::withOpacity(kit::white(), opacity));
    if (stroke.isValid()) {
        p.setPen(QPen(stroke, 1));
        p.drawPath(path);
    }
}

QColor primaryOf(const QWidget* w) { return kit::primaryLabel(kit::colorScheme(w)); }
QColor secondaryOf(const QWidget* w) { return kit::secondaryLabel(kit::colorScheme(w)); }

// The events after which a card re-reads its window's colour scheme.
bool schemeMayHaveChanged(const QEvent* e) {
    // A reparented widget can end up in a window with another scheme, so ParentChange is treated
    // like a palette change.
    return e->type() == QEvent::PaletteChange || e->type() == QEvent::ParentChange;
}

// A refresh that brings the same string leaves the label untouched.
void setText(kit::Text* label, const QString& text) {
    if (label->text() != text) label->setText(text);
}

void setColor(kit::Text* label, const QColor& color) {
    if (label->color() != color) label->setColor(color);
}

}  // namespace

// ---- SensorCircle ----

SensorCircle::SensorCircle(const QString& title, const QString& value, QWidget* parent) : QWidget(parent) {
    // The ring in paintEvent is drawn inside this fixed 70 by 70 box.
    setFixedSize(70, 70);
    auto* stack = kit::vstack(kit::kDefaultSpacing);
    stack->setAlignment(Qt::AlignCenter);
    m_title = new kit::Text(title, kit::font(kit::TextStyle::Caption), secondaryOf(this), this);
    m_value = new kit::Text(value, bold(kit::font(kit::TextStyle::Title3)), primaryOf(this), this);
    m_title->setAlignment(Qt::AlignHCenter);
    m_value->setAlignment(Qt::AlignHCenter);
    stack->addWidget(m_title, 0, Qt::AlignHCenter);
    stack->addWidget(m_value, 0, Qt::AlignHCenter);
    setLayout(stack);
}

QString SensorCircle::title() const { return m_title->text(); }
QString SensorCircle::value() const { return m_value->text(); }
void SensorCircle::setTitle(const QString& title) { setText(m_title, title); }
void SensorCircle::setValue(const QString& value) { setText(m_value, value); }

// Both labels follow the scheme; the ring's blue stays fixed.
void SensorCircle::applyScheme() {
    setColor(m_title, secondaryOf(this));
    setColor(m_value, primaryOf(this));
}
void SensorCircle::showEvent(QShowEvent* e) {
    applyScheme();
    QWidget::showEvent(e);
}
void SensorCircle::changeEvent(QEvent* e) {
    if (schemeMayHaveChanged(e)) applyScheme();
    QWidget::changeEvent(e);
}

void SensorCircle::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kit::blue(), 3));
    p.setBrush(Qt::NoBrush);
    // The inset of 1.5 is half the 3-pixel pen, so the ring touches the edges without being
    // clipped.
    p.drawEllipse(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5));
}

// ---- SensorRow ----

SensorRow::SensorRow(const QString& title, const QString& subtitle, const QString& value, QWidget* parent)
    : QWidget(parent) {
    auto* stack = kit::vstack(2);
    // The title's blue is fixed and is left out of applyScheme.
    m_title = new kit::Text(title, bold(kit::font(kit::TextStyle::Caption2)), kit::blue(), this);
    stack->addWidget(m_title);
    auto* row = kit::hstack();
    m_subtitle = new kit::Text(subtitle, kit::systemFont(14), primaryOf(this), this);
    m_value = new kit::Text(value, kit::systemFont(14), primaryOf(this), this);
    m_value->setObjectName(QStringLiteral("sensorRowValue"));
    row->addWidget(m_subtitle);
    kit::addFlexibleSpace(row);
    row->addWidget(m_value);
    stack->addLayout(row);
    // The divider's colour is fixed at white 10 % and does not follow the scheme.
    auto* divider = new kit::Divider(Qt::Horizontal, this);
    divider->setLineColor(kit::withOpacity(kit::white(), 0.1));
    stack->addWidget(divider);
    setLayout(stack);
}

QString SensorRow::title() const { return m_title->text(); }
QString SensorRow::subtitle() const { return m_subtitle->text(); }
QString SensorRow::value() const { return m_value->text(); }
void SensorRow::setTitle(const QString& title) { setText(m_title, title); }
void SensorRow::setSubtitle(const QString& subtitle) { setText(m_subtitle, subtitle); }
void SensorRow::setValue(const QString& value) { setText(m_value, value); }

// Only the subtitle and value take the scheme colour; the title keeps its blue.
void SensorRow::applyScheme() {
    setColor(m_subtitle, primaryOf(this));
    setColor(m_value, primaryOf(this));
}
void SensorRow::showEvent(QShowEvent* e) {
    applyScheme();
    QWidget::showEvent(e);
}
void SensorRow::changeEvent(QEvent* e) {
    if (schemeMayHaveChanged(e)) applyScheme();
    QWidget::changeEvent(e);
}

// ---- MemoryCard ----

MemoryCard::MemoryCard(const QString& title, const QString& value, const QColor& color, QWidget* parent)
    : QWidget(parent) {
    // Expanding width lets tiles placed side by side share the row's width.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* stack = kit::vstack(8, kit::insetsAll(kit::kDefaultPadding));
    m_title = new kit::Text(title, kit::font(kit::TextStyle::Caption), secondaryOf(this), this);
    // The value's colour comes from the caller and is left out of applyScheme, so a colour given
    // through setColor survives scheme changes.
    m_value = new kit::Text(value, kit::font(kit::TextStyle::Headline), color, this);
    stack->addWidget(m_title);
    stack->addWidget(m_value);
    setLayout(stack);
}

QString MemoryCard::title() const { return m_title->text(); }
QString MemoryCard::value() const { return m_value->text(); }
QColor MemoryCard::color() const { return m_value->color(); }
void MemoryCard::setTitle(const QString& title) { setText(m_title, title); }
void MemoryCard::setValue(const QString& value) { setText(m_value, value); }
// Qualified because the member setColor hides the file's free helper of the same name.
void MemoryCard::setColor(const QColor& color) { vigil::setColor(m_value, color); }
void MemoryCard::paintEvent(QPaintEvent*) { paintTile(this, 0.05); }

void MemoryCard::applyScheme() { vigil::setColor(m_title, secondaryOf(this)); }
void MemoryCard::showEvent(QShowEvent* e) {
    applyScheme();
    QWidget::showEvent(e);
}
void MemoryCard::changeEvent(QEvent* e) {
    if (schemeMayHaveChanged(e)) applyScheme();
    QWidget::changeEvent(e);
}

// ---- NetworkCard ----

NetworkCard::NetworkCard(const QString& title, const QString& value, const QString& icon, const QColor& color,
                         QWidget* parent)
    : QWidget(parent), m_icon(icon), m_color(color) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* row = kit::hstack(kit::kDefaultSpacing, kit::insetsAll(kit::kDefaultPadding));
    // The icon is drawn at the pixel size of the Title2 text style.
    m_symbol = new kit::SymbolView(icon, kit::textStyleSpec(kit::TextStyle::Title2).pixelSize, color, this);
    m_symbol->setObjectName(QStringLiteral("networkCardIcon"));
    row->addWidget(m_symbol);
    auto* texts = kit::vstack(kit::kDefaultSpacing / 2);
    m_title = new kit::Text(title, kit::font(kit::TextStyle::Caption), secondaryOf(this), this);
    m_value = new kit::Text(value, kit::font(kit::TextStyle::Headline), primaryOf(this), this);
    texts->addWidget(m_title);
    texts->addWidget(m_value);
    row->addLayout(texts);
    kit::addFlexibleSpace(row);
    setLayout(row);
}

QString NetworkCard::title() const { return m_title->text(); }
QString NetworkCard::value() const { return m_value->text(); }
void NetworkCard::setTitle(const QString& title) { setText(m_title, title); }
void NetworkCard::setValue(const QString& value) { setText(m_value, value); }
// m_icon and m_color remember the last values so an unchanged icon or colour is not pushed to the
// symbol again.
void NetworkCard::setIcon(const QString& icon) {
    if (icon == m_icon) return;
    m_icon = icon;
    m_symbol->setSymbolName(icon);
}
void NetworkCard::setColor(const QColor& color) {
    if (color == m_color) return;
    m_color = color;
    m_symbol->setColor(color);
}
void NetworkCard::paintEvent(QPaintEvent*) { paintTile(this, 0.05); }

void NetworkCard::applyScheme() {
    vigil::setColor(m_title, secondaryOf(this));
    vigil::setColor(m_value, primaryOf(this));
}
void NetworkCard::showEvent(QShowEvent* e) {
    applyScheme();
    QWidget::showEvent(e);
}
void NetworkCard::changeEvent(QEvent* e) {
    if (schemeMayHaveChanged(e)) applyScheme();
    QWidget::changeEvent(e);
}

// ---- ActionTipsView ----

ActionTipsView::ActionTipsView(const QString& title, const QStringList& tips, QWidget* parent)
    : QWidget(parent), m_tips(tips) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* stack = kit::vstack(8, kit::insetsAll(12));
    auto* header = kit::hstack(6, kit::insets(0, 0, 2, 0));
    auto* bulb = new kit::SymbolView(QStringLiteral("lightbulb.fill"), 12, kit::yellow(), this);
    bulb->setObjectName(QStringLiteral("tipsIcon"));
    header->addWidget(bulb);
    m_title = new kit::Text(title, kit::systemFont(12, QFont::Bold), kit::white(), this);
    m_title->setObjectName(QStringLiteral("tipsTitle"));
    header->addWidget(m_title);
    kit::addFlexibleSpace(header);
    stack->addLayout(header);
    for (const QString& tip : tips) {
        // The row takes the height its tip needs at the width it gets (an
        // alignment on the row itself would hold it to the height the tip
        // needs at its preferred, wider width and cut the last line); the
        // bullet alone sits at the top.
        auto* row = kit::hstack(6);
        auto* bullet = new kit::Text(QStringLiteral("•"), kit::systemFont(13, QFont::Bold), kit::blue(), this);
        row->addWidget(bullet, 0, Qt::AlignTop);
        auto* text = new kit::Text(tip, kit::systemFont(11), secondaryOf(this), this);
        text->setObjectName(QStringLiteral("tipText"));
        // The kit's own wrapping measures every line in the fonts it is drawn
        // in (a leading emoji comes from a fallback font with taller lines),
        // and the row takes the tip's height for its width, so no tip is cut
        // and no blank line opens above one.
        text->setWrapAnywhere(true);
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        text->setSizePolicy(policy);
        row->addWidget(text, 1);
        stack->addLayout(row);
        // The tip labels are kept so applyScheme can recolour them and showEvent can drop their
        // cached heights.
        m_tipLabels << text;
    }
    setLayout(stack);
}

QString ActionTipsView::title() const { return m_title->text(); }
// A fainter fill than the other tiles, 4 % against 5 %, with a blue outline at 15 %.
void ActionTipsView::paintEvent(QPaintEvent*) { paintTile(this, 0.04, kit::withOpacity(kit::blue(), 0.15)); }

void ActionTipsView::applyScheme() {
    // The title is white on the dark schemes; on the light one white would
    // vanish into the background, so it takes the scheme's primary colour.
    vigil::setColor(m_title, kit::colorScheme(this) == kit::ColorScheme::Light ? kit::black() : kit::white());
    for (kit::Text* tip : m_tipLabels) vigil::setColor(tip, secondaryOf(this));
}
void ActionTipsView::showEvent(QShowEvent* e) {
    applyScheme();
    // Heights measured before the fonts were settled must not stay cached.
    for (kit::Text* tip : m_tipLabels) tip->updateGeometry();
    QWidget::showEvent(e);
}
void ActionTipsView::changeEvent(QEvent* e) {
    if (schemeMayHaveChanged(e)) applyScheme();
    QWidget::changeEvent(e);
}

}  // namespace vigil
