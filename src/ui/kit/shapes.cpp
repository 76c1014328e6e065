#include "ui/kit/shapes.h"

#include <QPainter>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>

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
        p.strokePath(sp, QPen(m_stroke, m_strokeWidth));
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
    p.setBrush(m_color);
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
    p.fillRect(rect(), lineColor());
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
}  // namespace

RingView::RingView(int diameter, double lineWidth, QWidget* parent)
    : QWidget(parent), m_lineWidth(lineWidth), m_center(new QVBoxLayout(this)) {
    setFixedSize(diameter, diameter);
    setAttribute(Qt::WA_TranslucentBackground);
    m_center->setContentsMargins(0, 0, 0, 0);
    m_center->setSpacing(2);
    m_center->setAlignment(Qt::AlignCenter);
}

void RingView::setTrackColor(const QColor& c) {
    m_track = c;
    update();
}
void RingView::setArcColor(const QColor& c) {
    m_arc = c;
    update();
}
void RingView::setRoundCaps(bool round) {
    m_roundCaps = round;
    update();
}

void RingView::setSpringAnimation(double response, double damping) {
    m_springResponse = response;
    m_springDamping = damping;
}

void RingView::setFraction(double fraction) {
    // A change the arc cannot show (less than half a pixel along the ring) is
    // not drawn: the displayed arc stays until the figure has moved visibly.
    // A move of a few pixels is drawn at once: animating it would only cost
    // frames nobody can follow.
    bool small = false;
    if (std::isfinite(fraction) && std::isfinite(m_shown) && std::isfinite(m_target)) {
        const double pixel = 1.0 / (M_PI * std::max(width(), 1));
        const bool animating = m_anim && m_anim->state() == QAbstractAnimation::Running;
        const double reference = animating ? m_target : m_shown;
        const double move = std::abs(ringTrimEnd(fraction) - ringTrimEnd(reference));
        if (move < 0.5 * pixel) {
            m_target = fraction;
            return;
        }
        small = !animating && move < 4 * pixel;
    }
    const double from = m_shown;
    m_target = fraction;
    if (m_springResponse <= 0 || small || !isVisible() || !std::isfinite(fraction) || !std::isfinite(from)) {
        if (m_anim) m_anim->stop();
        m_shown = fraction;
        update();
        return;
    }
    if (!m_anim) {
        m_anim = new QVariantAnimation(this);
        m_anim->setStartValue(0.0);
        m_anim->setEndValue(1.0);
    }
    m_anim->stop();
    m_anim->disconnect(this);
    const double to = fraction;
    const double response = m_springResponse, damping = m_springDamping;
    m_anim->setDuration(static_cast<int>(response * 2000));
    connect(m_anim, &QVariantAnimation::valueChanged, this, [this, from, to, response, damping](const QVariant&) {
        const double t = m_anim->currentTime() / 1000.0;
        m_shown = from + (to - from) * springStep(t, response, damping);
        update();
    });
    connect(m_anim, &QVariantAnimation::finished, this, [this, to] {
        m_shown = to;
        update();
    });
    m_anim->start();
}

void RingView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const RingGeometry g = ringGeometry(QSizeF(size()), m_lineWidth);
    QPen track(m_track, m_lineWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    p.setPen(track);
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(g.center, g.radius, g.radius);
    const QPainterPath arc = arcPath();
    if (!arc.isEmpty()) {
        QPen pen(m_arc, m_lineWidth, Qt::SolidLine, m_roundCaps ? Qt::RoundCap : Qt::FlatCap, Qt::MiterJoin);
        pen.setMiterLimit(10);
        p.strokePath(arc, pen);
    }
}

}  // namespace vigil::kit
