/*
 * Draws a percentage series as one stroked line. points maps the values to widget coordinates,
 * path joins those points while skipping non-finite values, and paintEvent strokes the result with
 * the set colour, a 1.5-wide pen and the drawing opacity. Each setter only stores its value and
 * schedules a repaint; nothing is cached between paints.
 */
#include "ui/SparklineView.h"

#include <QPainter>
#include <cmath>

namespace vigil {

SparklineView::SparklineView(const QList<double>& data, const QColor& color, QWidget* parent)
    : QWidget(parent), m_data(data), m_color(color) {
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void SparklineView::setData(const QList<double>& data) {
    m_data = data;
    update();
}

void SparklineView::setColor(const QColor& color) {
    m_color = color;
    update();
}

void SparklineView::setDrawingOpacity(double opacity) {
    m_opacity = opacity;
    update();
}

QList<QPointF> SparklineView::points(const QList<double>& data, const QSizeF& size) {
    QList<QPointF> pts;
    const qsizetype n = data.size();
    if (n < 2) return pts;
    // For example, a 100 x 50 frame with {0, 50, 100} gives step 50 and the points (0, 50), (50,
    // 25) and (100, 0).
    const double step = size.width() / double(n - 1);
    const double h = size.height();
    pts.reserve(n);
    for (qsizetype i = 0; i < n; ++i) pts.append(QPointF(double(i) * step, h - h * data[i] / 100.0));
    return pts;
}

QPainterPath SparklineView::path(const QList<double>& data, const QSizeF& size) {
    QPainterPath p;
    const QList<QPointF> pts = points(data, size);
    if (pts.isEmpty()) return p;
    // A value that is not a finite number has no place on the graph: the line
    // breaks there instead of taking the whole path down.
    bool pen = false;
    for (const QPointF& pt : pts) {
        if (!std::isfinite(pt.y())) {
            pen = false;
            continue;
        }
        // The first finite point after a skipped one opens a new subpath with moveTo instead of
        // joining across the gap.
        if (pen) p.lineTo(pt);
        else p.moveTo(pt);
        pen = true;
    }
    return p;
}

void SparklineView::paintEvent(QPaintEvent*) {
    const QPainterPath p = path(m_data, QSizeF(size()));
    if (p.isEmpty()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setOpacity(m_opacity);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(m_color, kLineWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    painter.drawPath(p);
}

}  // namespace vigil
