#pragma once
// A thin line graph of percentages: 0 at the bottom edge, 100 at the top edge,
// the first value on the left edge and the last on the right edge.
#include <QColor>
#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QWidget>

namespace vigil {

class SparklineView : public QWidget {
    Q_OBJECT
public:
    explicit SparklineView(const QList<double>& data = {}, const QColor& color = QColor(191, 90, 242), QWidget* parent = nullptr);

    void setData(const QList<double>& data);
    const QList<double>& data() const { return m_data; }
    void setColor(const QColor& color);
    QColor color() const { return m_color; }
    // Opacity of the whole drawing (1 = opaque).
    void setDrawingOpacity(double opacity);

    static constexpr double kLineWidth = 1.5;

    // The points for a frame of size w x h: x = i * w / (n - 1),
    // y = h - h * v / 100. No points when there are fewer than two values.
    // Values are not clamped, so they may lie outside the frame.
    static QList<QPointF> points(const QList<double>& data, const QSizeF& size);
    // One open path through those points in order (empty for fewer than two).
    static QPainterPath path(const QList<double>& data, const QSizeF& size);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<double> m_data;
    QColor m_color;
    double m_opacity = 1.0;
};

}  // namespace vigil
