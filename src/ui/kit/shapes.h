#pragma once
// Shapes: rounded rectangles and capsules (also as cards holding a stack),
// filled circles, divider lines and rings with a trimmed arc.
#include <QColor>
#include <QFont>
#include <QPainterPath>
#include <QPixmap>
#include <QStaticText>
#include <QVBoxLayout>
#include <QWidget>

#include "ui/kit/colors.h"
#include "ui/kit/frames.h"

namespace vigil::kit {

// A rounded-rectangle path with corners that look continuous (a squircle-like
// curve rather than a circular quarter).
QPainterPath continuousRoundedRect(const QRectF& rect, double radius);

// A filled rounded rectangle (or a capsule) that may hold children in a layout.
class RoundedRect : public QWidget {
    Q_OBJECT
public:
    explicit RoundedRect(const QColor& fill = QColor(255, 255, 255, 13), double radius = 8, QWidget* parent = nullptr);

    QColor fill() const { return m_fill; }
    void setFill(const QColor& fill);
    double radius() const { return m_radius; }
    void setRadius(double radius);
    // A capsule: the radius is half the shorter side.
    void setCapsule(bool capsule);
    bool isCapsule() const { return m_capsule; }
    void setStroke(const QColor& color, double width);
    QColor stroke() const { return m_stroke; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_fill;
    double m_radius;
    bool m_capsule = false;
    QColor m_stroke;
    double m_strokeWidth = 0;
};

// A card: a rounded rectangle with a vertical stack inside.
class Card : public RoundedRect {
    Q_OBJECT
public:
    explicit Card(const QColor& fill = QColor(255, 255, 255, 13), double radius = 12, QMargins padding = {12, 12, 12, 12},
                  int spacing = 8, QWidget* parent = nullptr);
    QVBoxLayout* stack() const { return m_stack; }

private:
    QVBoxLayout* m_stack;
};

// A filled circle of a fixed diameter.
class Dot : public QWidget {
    Q_OBJECT
public:
    explicit Dot(const QColor& color, int diameter = 8, QWidget* parent = nullptr);
    QColor color() const { return m_color; }
    void setColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_color;
};

// A one-pixel divider line in the separator colour of its scheme.
class Divider : public QWidget {
    Q_OBJECT
public:
    explicit Divider(Qt::Orientation orientation = Qt::Horizontal, QWidget* parent = nullptr);
    QColor lineColor() const;
    // Replaces the line's own colour.
    void setLineColor(const QColor& color);
    // A fill under the line (the line keeps its colour and is drawn over it);
    // none by default.
    QColor background() const { return m_background; }
    void setBackground(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Qt::Orientation m_orientation;
    QColor m_color;
    QColor m_background;
};

// Ring geometry. The circle is the largest one centred in the frame, pulled in
// by half the line width so the stroke stays inside the frame.
struct RingGeometry {
    QPointF center;
    double radius = 0;
};
RingGeometry ringGeometry(const QSizeF& frame, double lineWidth);

// The trim end of a ring: the fraction limited to at most 1 (a value that is
// not a finite number counts as 0).
double ringTrimEnd(double fraction);

// The arc of a ring trimmed from 0 to trimEnd: it starts at twelve o'clock and
// runs clockwise. Empty when trimEnd <= 0; the full circle when trimEnd >= 1.
QPainterPath ringArcPath(const QSizeF& frame, double lineWidth, double trimEnd);

// A ring: a full track circle and an arc over a fraction of it, both stroked
// at one line width, with centre content: lines of text that the ring draws
// itself (centerLines) or widgets in a stack (centerStack). An animated ring
// (setSpringAnimation, setEaseAnimation) paints opaquely over an image of what
// lies beneath it and draws its frames from the shared frame driver; it must
// not hold centre widgets (they would be redrawn with every frame).
class RingView : public OpaqueLayer {
    Q_OBJECT
public:
    explicit RingView(int diameter, double lineWidth, QWidget* parent = nullptr);

    void setTrackColor(const QColor& c);
    void setArcColor(const QColor& c);
    QColor trackColor() const { return m_track; }
    QColor arcColor() const { return m_arc; }
    void setRoundCaps(bool round);
    bool roundCaps() const { return m_roundCaps; }
    double lineWidth() const { return m_lineWidth; }

    // The fraction of the circle the arc covers (trimmed at 1).
    void setFraction(double fraction);
    double fraction() const { return m_target; }
    // The fraction currently drawn (differs from fraction() while animating).
    double displayedFraction() const { return m_shown; }
    // Animate changes with a spring (response in seconds, damping fraction).
    // A change of less than half a pixel along the ring is not drawn; one of
    // less than 4 pixels is drawn at once, without animation.
    void setSpringAnimation(double response, double damping);
    // Animate changes with an ease-in-out curve of the given duration (the
    // same pixel rules as the spring).
    void setEaseAnimation(double seconds);
    bool isAnimating() const { return m_frames && m_frames->isWanted(); }

    QPainterPath arcPath() const { return ringArcPath(QSizeF(size()), m_lineWidth, ringTrimEnd(m_shown)); }

    // Lines of text drawn centred in the ring, top to bottom, `spacing` apart.
    struct Line {
        QString text;
        QFont font;
        QColor color;
    };
    void setCenterLines(const QList<Line>& lines, int spacing = 2);
    void setCenterLineText(int index, const QString& text);
    void setCenterLineColor(int index, const QColor& color);
    const QList<Line>& centerLines() const { return m_lines; }
    QString centerLineText(int index) const { return m_lines.value(index).text; }

    // Stack of the centre content (centred).
    QVBoxLayout* centerStack() const { return m_center; }

protected:
    void paintLayer(QPainter& painter) override;

private:
    enum class Curve { None, Spring, Ease };
    void animate();
    void step(qint64 nowMs);
    const QPixmap& trackImage();

    double m_lineWidth;
    QColor m_track;
    QColor m_arc;
    bool m_roundCaps = false;
    double m_target = 0;
    double m_shown = 0;
    Curve m_curve = Curve::None;
    double m_springResponse = 0;
    double m_springDamping = 1;
    double m_easeSeconds = 0;
    double m_from = 0;
    double m_to = 0;
    qint64 m_startMs = 0;
    FrameClient* m_frames = nullptr;
    QList<Line> m_lines;
    int m_lineSpacing = 2;
    QVBoxLayout* m_center;
    QPixmap m_trackImage;
    QList<QSize> m_lineSizes;  // measured centre lines (empty: measure again)
    QList<QStaticText> m_lineTexts;
};

}  // namespace vigil::kit
