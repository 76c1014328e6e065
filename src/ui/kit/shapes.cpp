#include "ui/kit/shapes.h"

#include <QStaticText>

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "ui/kit/easing.h"
#include "ui/kit/theme.h"

namespace vigil::kit {

QPainterPath continuousRoundedRect(const QRectF& rect, double radius) {
    QPainterPath path;
    const double r = std::clamp(radius, 0.0, std::min(rect.width(), rect.height()) / 2.0);
    if (r <= 0) {
        path.addRect(rect);
        return path;
    }
    // Each corner is a cubic that starts a little earlier than a circular
    // quarter would and pulls harder toward the corner, which looks smoother.
    const double s = std::min(r * 1.28, std::min(rect.width(), rect.height()) / 2.0);
    const double k = 0.6;  // control-point pull toward the corner
    const double l = rect.left(), t = rect.top(), rr = rect.right(), b = rect.bottom();
    path.moveTo(l + s, t);
    path.lineTo(rr - s, t);
    path.cubicTo(rr - s * (1 - k), t, rr, t + s * (1 - k), rr, t + s);
    path.lineTo(rr, b - s);
    path.cubicTo(rr, b - s * (1 - k), rr - s * (1 - k), b, rr - s, b);
    path.lineTo(l + s, b);
    path.cubicTo(l + s * (1 - k), b, l, b - s * (1 - k), l, b - s);
    path.lineTo(l, t + s);
    path.cubicTo(l, t + s * (1 - k), l + s * (1 - k), t, l + s, t);
    path.closeSubpath();
    return path;
}

RoundedRect::RoundedRect(const QColor& fill, double radius, QWidget* parent)
    : QWidget(parent), m_fill(fill), m_radius(radius) {
    setAttribute(Qt::WA_TranslucentBackground);
}

void RoundedRect::setFill(const QColor& fill) {
    if (fill == m_fill) return;
    m_fill = fill;
    update();
}
void RoundedRect::setRadius(double radius) {
    m_radius = radius;
    update();
}
void RoundedRect::setCapsule(bool capsule) {
    m_capsule = capsule;
    update();
}
void RoundedRect::setStroke(const QColor& color, double width) {
    if (color == m_stroke && width == m_strokeWidth) return;
    m_stroke = color;
    m_strokeWidth = width;
    update();
}

void RoundedRect::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QRectF r = QRectF(rect());
    const double radius = m_capsule ? std::min(r.width(), r.height()) / 2.0 : m_radius;
    QPainterPath path = m_capsule ? QPainterPath() : continuousRoundedRect(r, radius);
    if (m_capsule) path.addRoundedRect(r, radius, radius);
    p.fillPath(path, m_fill);
    if (m_strokeWidth > 0 && m_stroke.isValid()) {
        const double h = m_strokeWidth / 2.0;
        const QRectF inner = r.adjusted(h, h, -h, -h);
        QPainterPath sp = m_capsule ? QPainterPath() : continuousRoundedRect(inner, std::max(0.0, radius - h));
        if (m_capsule) sp.addRoundedRect(inner, std::min(inner.width(), inner.height()) / 2.0, std::min(inner.width(), inner.height()) / 2.0);
        // A faint white outline turns black on the light page, where it would vanish.
        p.strokePath(sp, QPen(faintAsShown(m_stroke, this), m_strokeWidth));
    }
}

Card::Card(const QColor& fill, double radius, QMargins padding, int spacing, QWidget* parent)
    : RoundedRect(fill, radius, parent), m_stack(new QVBoxLayout(this)) {
    m_stack->setContentsMargins(padding);
    m_stack->setSpacing(spacing);
}

Dot::Dot(const QColor& color, int diameter, QWidget* parent) : QWidget(parent), m_color(color) {
    setFixedSize(diameter, diameter);
    setAttribute(Qt::WA_TranslucentBackground);
}

void Dot::setColor(const QColor& color) {
    m_color = color;
    update();
}

void Dot::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.setBrush(faintAsShown(m_color, this));
    p.drawEllipse(QRectF(rect()));
}

Divider::Divider(Qt::Orientation orientation, QWidget* parent) : QWidget(parent), m_orientation(orientation) {
    if (orientation == Qt::Horizontal) {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    } else {
        setFixedWidth(1);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    }
}

QColor Divider::lineColor() const {
    if (m_color.isValid()) return m_color;
    return colorScheme(this) == ColorScheme::Light ? QColor(0, 0, 0, 26) : QColor(255, 255, 255, 38);
}

void Divider::setLineColor(const QColor& color) {
    m_color = color;
    update();
}

void Divider::setBackground(const QColor& color) {
    m_background = color;
    update();
}

void Divider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (m_background.isValid()) p.fillRect(rect(), m_background);
    p.fillRect(rect(), faintAsShown(lineColor(), this));
}

RingGeometry ringGeometry(const QSizeF& frame, double lineWidth) {
    RingGeometry g;
    g.center = QPointF(frame.width() / 2.0, frame.height() / 2.0);
    g.radius = std::max(0.0, std::min(frame.width(), frame.height()) / 2.0 - lineWidth / 2.0);
    return g;
}

double ringTrimEnd(double fraction) {
    if (!std::isfinite(fraction)) return 0.0;
    return std::min(fraction, 1.0);
}

QPainterPath ringArcPath(const QSizeF& frame, double lineWidth, double trimEnd) {
    QPainterPath path;
    if (!(trimEnd > 0)) return path;
    const double t = std::min(trimEnd, 1.0);
    const RingGeometry g = ringGeometry(frame, lineWidth);
    const QRectF box(g.center.x() - g.radius, g.center.y() - g.radius, 2 * g.radius, 2 * g.radius);
    // Qt angles run counter-clockwise from three o'clock: twelve o'clock is
    // 90 degrees and a clockwise sweep is negative.
    path.arcMoveTo(box, 90.0);
    path.arcTo(box, 90.0, -360.0 * t);
    return path;
}

namespace {
double springStep(double t, double response, double damping) {
    if (response <= 0) return 1.0;
    const double w0 = 2.0 * M_PI / response;
    const double z = std::clamp(damping, 0.0, 1.0);
    if (z >= 1.0) return 1.0 - std::exp(-w0 * t) * (1.0 + w0 * t);
    const double wd = w0 * std::sqrt(1.0 - z * z);
    return 1.0 - std::exp(-z * w0 * t) * (std::cos(wd * t) + (z * w0 / wd) * std::sin(wd * t));
}

// One pixel along a ring of the given width, as a fraction of the circle.
double pixelFraction(int width) { return 1.0 / (M_PI * std::max(width, 1)); }

// An upper bound of |1 - springStep(t)| from t on: how far the spring can
// still swing, as a share of the whole move.
double springEnvelope(double t, double response, double damping) {
    if (response <= 0) return 0.0;
    const double w0 = 2.0 * M_PI / response;
    const double z = std::clamp(damping, 0.0, 1.0);
    if (z >= 1.0) return std::exp(-w0 * t) * (1.0 + w0 * t);
    return std::exp(-z * w0 * t) / std::sqrt(1.0 - z * z);
}
}  // namespace

RingView::RingView(int diameter, double lineWidth, QWidget* parent)
    : OpaqueLayer(parent), m_lineWidth(lineWidth), m_center(new QVBoxLayout(this)) {
    setFixedSize(diameter, diameter);
    // A ring that never animates stays a plain translucent widget.
    setBackdropCaching(false);
    m_center->setContentsMargins(0, 0, 0, 0);
    m_center->setSpacing(2);
    m_center->setAlignment(Qt::AlignCenter);
}

void RingView::setTrackColor(const QColor& c) {
    if (c == m_track) return;
    m_track = c;
    m_trackImage = QPixmap();
    updateLayer();
}
void RingView::setArcColor(const QColor& c) {
    if (c == m_arc) return;
    m_arc = c;
    updateLayer();
}
void RingView::setRoundCaps(bool round) {
    m_roundCaps = round;
    updateLayer();
}

void RingView::animate() {
    if (!m_frames) m_frames = new FrameClient(this, [this](qint64 now) { step(now); });
    setBackdropCaching(true);
}

void RingView::setSpringAnimation(double response, double damping) {
    m_curve = response > 0 ? Curve::Spring : Curve::None;
    m_springResponse = response;
    m_springDamping = damping;
    animate();
}

void RingView::setEaseAnimation(double seconds) {
    m_curve = seconds > 0 ? Curve::Ease : Curve::None;
    m_easeSeconds = seconds;
    animate();
}

void RingView::setCenterLines(const QList<Line>& lines, int spacing) {
    m_lines = lines;
    m_lineSizes.clear();
    m_lineSpacing = spacing;
    updateLayer();
}

void RingView::setCenterLineText(int index, const QString& text) {
    if (index < 0 || index >= m_lines.size() || m_lines[index].text == text) return;
    m_lines[index].text = text;
    m_lineSizes.clear();
    updateLayer();
}

void RingView::setCenterLineColor(int index, const QColor& color) {
    if (index < 0 || index >= m_lines.size() || m_lines[index].color == color) return;
    m_lines[index].color = color;
    updateLayer();
}

void RingView::setFraction(double fraction) {
    // A change the arc cannot show (less than half a pixel along the ring) is
    // not drawn: the displayed arc stays until the figure has moved visibly.
    // A move of a few pixels is drawn at once: animating it would only cost
    // frames nobody can follow. While the arc is on its way, a move of a few
    // pixels from where it is heading only shifts where it lands: the running
    // animation keeps its course and its end instead of starting over.
    const bool animating = isAnimating();
    bool small = false;
    if (std::isfinite(fraction) && std::isfinite(m_shown) && std::isfinite(m_target)) {
        const double pixel = pixelFraction(width());
        const double reference = animating ? m_to : m_shown;
        const double move = std::abs(ringTrimEnd(fraction) - ringTrimEnd(reference));
        if (move < 0.5 * pixel) {
            m_target = fraction;
            return;
        }
        small = move < 4 * pixel;
        if (animating && small && std::isfinite(m_to)) {
            m_target = fraction;
            m_to = fraction;
            return;
        }
    }
    const double from = m_shown;
    m_target = fraction;
    if (m_curve == Curve::None || small || !isVisible() || !std::isfinite(fraction) || !std::isfinite(from)) {
        if (m_frames) m_frames->setWanted(false);
        m_shown = fraction;
        updateLayer();
        return;
    }
    m_from = from;
    m_to = fraction;
    m_startMs = FrameDriver::shared().now();
    m_frames->setWanted(true);
}

void RingView::step(qint64 nowMs) {
    const double t = std::max<qint64>(0, nowMs - m_startMs) / 1000.0;
    const double duration = m_curve == Curve::Spring ? m_springResponse * 2 : m_easeSeconds;
    // A spring has settled once what is left of its swing (its envelope) is
    // less than half a pixel along the ring: later frames would draw nothing new.
    const bool settled = m_curve == Curve::Spring &&
                         std::abs(ringTrimEnd(m_to) - ringTrimEnd(m_from)) *
                                 springEnvelope(t, m_springResponse, m_springDamping) <
                             0.5 * pixelFraction(width());
    if (m_curve == Curve::None || t >= duration || settled) {
        m_shown = m_to;
        m_frames->setWanted(false);
    } else {
        const double k = m_curve == Curve::Spring ? springStep(t, m_springResponse, m_springDamping) : easeInOut(t / duration);
        m_shown = m_from + (m_to - m_from) * k;
    }
    updateLayer();
}

const QPixmap& RingView::trackImage() {
    // Stroking a wide antialiased circle is the dearest part of a frame, and
    // the track never moves: it is drawn once per size, colour and pixel ratio.
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    if (m_trackImage.size() != pixels || m_trackImage.devicePixelRatio() != ratio) {
        m_trackImage = QPixmap(pixels);
        m_trackImage.setDevicePixelRatio(ratio);
        m_trackImage.fill(Qt::transparent);
        QPainter tp(&m_trackImage);
        tp.setRenderHint(QPainter::Antialiasing, true);
        const RingGeometry g = ringGeometry(QSizeF(size()), m_lineWidth);
        tp.setPen(QPen(m_track, m_lineWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
        tp.setBrush(Qt::NoBrush);
        tp.drawEllipse(g.center, g.radius, g.radius);
    }
    return m_trackImage;
}

void RingView::paintLayer(QPainter& p) {
    if (width() > 0 && height() > 0) p.drawPixmap(0, 0, trackImage());
    p.setRenderHint(QPainter::Antialiasing, true);
    const QPainterPath arc = arcPath();
    if (!arc.isEmpty()) {
        QPen pen(m_arc, m_lineWidth, Qt::SolidLine, m_roundCaps ? Qt::RoundCap : Qt::FlatCap, Qt::MiterJoin);
        pen.setMiterLimit(10);
        p.strokePath(arc, pen);
    }
    if (m_lines.isEmpty()) return;
    // The lines stand centred as a block, each as tall as its font's line;
    // they are measured and laid out once per text, not once per frame.
    if (m_lineSizes.size() != m_lines.size()) {
        m_lineSizes.clear();
        m_lineTexts.clear();
        for (const Line& l : m_lines) {
            const QFontMetrics fm(l.font);
            m_lineSizes << QSize(fm.horizontalAdvance(l.text), fm.height());
            QStaticText text(l.text);
            text.setTextFormat(Qt::PlainText);
            text.setPerformanceHint(QStaticText::AggressiveCaching);
            text.prepare(QTransform(), l.font);
            m_lineTexts << text;
        }
    }
    int total = m_lineSpacing * (int(m_lines.size()) - 1);
    for (const QSize& size : std::as_const(m_lineSizes)) total += size.height();
    int y = (height() - total) / 2;
    for (int i = 0; i < m_lines.size(); ++i) {
        const Line& l = m_lines[i];
        const QSize size = m_lineSizes[i];
        p.setFont(l.font);
        p.setPen(l.color);
        p.drawStaticText(QPointF((width() - size.width()) / 2, y), m_lineTexts[i]);
        y += size.height() + m_lineSpacing;
    }
}

}  // namespace vigil::kit
