#include "ui/kit/theme.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollBar>

namespace vigil::kit {

QColor materialFill(const AppTheme& theme) {
    return materialFill(static_cast<Material>(static_cast<int>(theme.backgroundMaterial())), schemeOf(theme));
}

QColor popoverBackdrop(const AppTheme& theme) {
    return composite(materialFill(static_cast<Material>(static_cast<int>(theme.backgroundMaterial())), ColorScheme::Dark),
                     black());
}

MaterialBackground::MaterialBackground(const QColor& fill, double cornerRadius, QWidget* parent)
    : QWidget(parent), m_fill(fill), m_radius(cornerRadius) {
    setAttribute(Qt::WA_TranslucentBackground);
}

void MaterialBackground::setFill(const QColor& fill) {
    m_fill = fill;
    update();
}

void MaterialBackground::setCornerRadius(double radius) {
    m_radius = radius;
    update();
}

void MaterialBackground::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.fillPath(continuousRoundedRect(QRectF(rect()), m_radius), m_fill);
}

ScrollView::ScrollView(QWidget* parent) : QScrollArea(parent), m_content(new QWidget), m_stack(new QVBoxLayout) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAttribute(Qt::WA_TranslucentBackground);
    viewport()->setAutoFillBackground(false);
    viewport()->setAttribute(Qt::WA_TranslucentBackground);
    m_content->setAttribute(Qt::WA_TranslucentBackground);
    m_content->setAutoFillBackground(false);
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_stack->setSpacing(kDefaultSpacing);
    m_content->setLayout(m_stack);
    setWidget(m_content);
    // setWidget() turns the content's background filling on; keep it see-through.
    m_content->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
}

Pill::Pill(const QString& text, const QFont& font, const QColor& textColor, const QColor& fill, QMargins padding,
           double radius, QWidget* parent)
    : RoundedRect(fill, radius < 0 ? 0 : radius, parent) {
    if (radius < 0) setCapsule(true);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(padding);
    row->setSpacing(0);
    m_label = new Text(text, font, textColor);
    row->addWidget(m_label, 0, Qt::AlignCenter);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void Pill::setColors(const QColor& textColor, const QColor& fill) {
    m_label->setColor(textColor);
    setFill(fill);
}

}  // namespace vigil::kit
