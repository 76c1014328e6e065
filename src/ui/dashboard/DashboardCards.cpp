#include "ui/dashboard/DashboardCards.h"

#include <QPainter>

#include "ui/kit/kit.h"

namespace vigil {

namespace {

QFont bold(QFont f) {
    f.setWeight(QFont::Bold);
    return f;
}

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

}  // namespace

// ---- SensorCircle ----

SensorCircle::SensorCircle(const QString& title, const QString& value, QWidget* parent) : QWidget(parent) {
    setFixedSize(70, 70);
    auto* stack = kit::vstack(kit::kDefaultSpacing / 2);
    stack->setAlignment(Qt::AlignCenter);
    m_title = new kit::Text(title, kit::font(kit::TextStyle::Caption), kit::secondaryLabel(), this);
    m_value = new kit::Text(value, bold(kit::font(kit::TextStyle::Title3)), kit::primaryLabel(), this);
    m_title->setAlignment(Qt::AlignHCenter);
    m_value->setAlignment(Qt::AlignHCenter);
    stack->addWidget(m_title, 0, Qt::AlignHCenter);
    stack->addWidget(m_value, 0, Qt::AlignHCenter);
    setLayout(stack);
}

QString SensorCircle::title() const { return m_title->text(); }
QString SensorCircle::value() const { return m_value->text(); }
void SensorCircle::setValue(const QString& value) {
    if (m_value->text() != value) m_value->setText(value);
}

void SensorCircle::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kit::blue(), 3));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5));
}

// ---- SensorRow ----

SensorRow::SensorRow(const QString& title, const QString& subtitle, const QString& value, QWidget* parent)
    : QWidget(parent) {
    auto* stack = kit::vstack(2);
    m_title = new kit::Text(title, bold(kit::font(kit::TextStyle::Caption2)), kit::blue(), this);
    stack->addWidget(m_title);
    auto* row = kit::hstack();
    m_subtitle = new kit::Text(subtitle, kit::systemFont(14), kit::primaryLabel(), this);
    m_value = new kit::Text(value, kit::systemFont(14), kit::primaryLabel(), this);
    row->addWidget(m_subtitle);
    kit::addFlexibleSpace(row);
    row->addWidget(m_value);
    stack->addLayout(row);
    auto* divider = new kit::Divider(Qt::Horizontal, this);
    divider->setLineColor(kit::withOpacity(kit::white(), 0.1));
    stack->addWidget(divider);
    setLayout(stack);
}

QString SensorRow::title() const { return m_title->text(); }
QString SensorRow::subtitle() const { return m_subtitle->text(); }
QString SensorRow::value() const { return m_value->text(); }
void SensorRow::setSubtitle(const QString& subtitle) {
    if (m_subtitle->text() != subtitle) m_subtitle->setText(subtitle);
}
void SensorRow::setValue(const QString& value) {
    if (m_value->text() != value) m_value->setText(value);
}

// ---- MemoryCard ----

MemoryCard::MemoryCard(const QString& title, const QString& value, const QColor& color, QWidget* parent)
    : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* stack = kit::vstack(8, kit::insetsAll(kit::kDefaultPadding));
    m_title = new kit::Text(title, kit::font(kit::TextStyle::Caption), kit::secondaryLabel(), this);
    m_value = new kit::Text(value, kit::font(kit::TextStyle::Headline), color, this);
    stack->addWidget(m_title);
    stack->addWidget(m_value);
    setLayout(stack);
}

QString MemoryCard::title() const { return m_title->text(); }
QString MemoryCard::value() const { return m_value->text(); }
QColor MemoryCard::color() const { return m_value->color(); }
void MemoryCard::setValue(const QString& value) {
    if (m_value->text() != value) m_value->setText(value);
}
void MemoryCard::setColor(const QColor& color) {
    if (m_value->color() != color) m_value->setColor(color);
}
void MemoryCard::paintEvent(QPaintEvent*) { paintTile(this, 0.05); }

// ---- NetworkCard ----

NetworkCard::NetworkCard(const QString& title, const QString& value, const QString& icon, const QColor& color,
                         QWidget* parent)
    : QWidget(parent), m_icon(icon), m_color(color) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* row = kit::hstack(kit::kDefaultSpacing, kit::insetsAll(kit::kDefaultPadding));
    auto* symbol = new kit::SymbolView(icon, kit::textStyleSpec(kit::TextStyle::Title2).pixelSize, color, this);
    symbol->setObjectName(QStringLiteral("networkCardIcon"));
    row->addWidget(symbol);
    auto* texts = kit::vstack(2);
    m_title = new kit::Text(title, kit::font(kit::TextStyle::Caption), kit::secondaryLabel(), this);
    m_value = new kit::Text(value, kit::font(kit::TextStyle::Headline), kit::primaryLabel(), this);
    texts->addWidget(m_title);
    texts->addWidget(m_value);
    row->addLayout(texts);
    kit::addFlexibleSpace(row);
    setLayout(row);
}

QString NetworkCard::title() const { return m_title->text(); }
QString NetworkCard::value() const { return m_value->text(); }
void NetworkCard::setValue(const QString& value) {
    if (m_value->text() != value) m_value->setText(value);
}
void NetworkCard::paintEvent(QPaintEvent*) { paintTile(this, 0.05); }

// ---- ActionTipsView ----

ActionTipsView::ActionTipsView(const QString& title, const QStringList& tips, QWidget* parent)
    : QWidget(parent), m_tips(tips) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* stack = kit::vstack(8, kit::insetsAll(12));
    auto* header = kit::hstack(6, kit::insets(0, 0, 2, 0));
    header->addWidget(new kit::SymbolView(QStringLiteral("lightbulb.fill"), 12, kit::yellow(), this));
    m_title = new kit::Text(title, kit::systemFont(12, QFont::Bold), kit::white(), this);
    header->addWidget(m_title);
    kit::addFlexibleSpace(header);
    stack->addLayout(header);
    for (const QString& tip : tips) {
        auto* row = kit::hstack(6);
        row->setAlignment(Qt::AlignTop);
        auto* bullet = new kit::Text(QStringLiteral("•"), kit::systemFont(13, QFont::Bold), kit::blue(), this);
        row->addWidget(bullet, 0, Qt::AlignTop);
        auto* text = new kit::Text(tip, kit::systemFont(11), kit::secondaryLabel(), this);
        text->setObjectName(QStringLiteral("tipText"));
        text->setWordWrap(true);
        text->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        row->addWidget(text, 1, Qt::AlignTop);
        stack->addLayout(row);
    }
    setLayout(stack);
}

QString ActionTipsView::title() const { return m_title->text(); }
void ActionTipsView::paintEvent(QPaintEvent*) { paintTile(this, 0.04, kit::withOpacity(kit::blue(), 0.15)); }

}  // namespace vigil
