#include "ui/RingChart.h"

namespace vigil {

using namespace kit;

RingChart::RingChart(double percentage, const QString& label, const QColor& color, const QString& title, QWidget* parent)
    : QWidget(parent), m_percentage(percentage) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* outer = vstack(8);
    setLayout(outer);
    m_ring = new RingView(100, 8);
    m_ring->setRoundCaps(true);
    outer->addWidget(m_ring, 0, Qt::AlignHCenter);

    // The ring draws its figure and caption itself, so an animation frame
    // repaints the ring alone.
    m_ring->setCenterLines({{title, systemFont(24, QFont::DemiBold, FontDesign::Rounded), primaryLabel()},
                            {label, systemFont(10, QFont::Bold), secondaryLabel()}},
                           2);

    setColor(color);
    // The first fraction is set before the spring is configured, so a new chart appears at its
    // value; e.g. 45 becomes 0.45.
    m_ring->setFraction(percentage / 100.0);
    // Later changes of the share move the arc with a spring.
    m_ring->setSpringAnimation(0.8, 0.7);
}

void RingChart::setPercentage(double percentage) {
    // An equal percentage returns early, so no new animation starts and the ring is not touched.
    if (percentage == m_percentage) return;
    m_percentage = percentage;
    m_ring->setFraction(percentage / 100.0);
}

// Index 1 is the caption and index 0 the title, in the order setCenterLines received them.
void RingChart::setLabel(const QString& label) { m_ring->setCenterLineText(1, label); }
void RingChart::setTitle(const QString& title) { m_ring->setCenterLineText(0, title); }

void RingChart::setColor(const QColor& color) {
    // The track is the arc's own colour at 20 % opacity, so one call recolours both.
    m_ring->setTrackColor(withOpacity(color, 0.2));
    m_ring->setArcColor(color);
}

LegendItem::LegendItem(const QColor& color, const QString& label, const QString& value, QWidget* parent)
    : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* row = hstack(kDefaultSpacing, insets(1, 0, 1, 0));
    setLayout(row);
    m_dot = new Dot(color, 8);
    m_label = new Text(label, systemFont(12, QFont::Medium), primaryLabel());
    m_value = new Text(value, systemFont(12, QFont::DemiBold, FontDesign::Monospaced), primaryLabel());
    row->addWidget(m_dot, 0, Qt::AlignVCenter);
    row->addWidget(m_label, 0, Qt::AlignVCenter);
    // The flexible space pushes the value to the right edge of the row.
    addFlexibleSpace(row);
    row->addWidget(m_value, 0, Qt::AlignVCenter);
}

void LegendItem::setColor(const QColor& color) { m_dot->setColor(color); }
void LegendItem::setLabel(const QString& label) { m_label->setText(label); }
void LegendItem::setValue(const QString& value) { m_value->setText(value); }

}  // namespace vigil
