/*
 * Places a popup below its anchor, or above when only that fits, and paints a rounded bubble with
 * an arrow at the anchor's centre. place() sizes the popover to its layout, picks the side and x,
 * and moves the arrow's padding to that side. paintEvent draws from the m_arrowUp and m_arrowX
 * values that place() left.
 */
#include "ui/kit/popover.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

#include "ui/kit/typography.h"

namespace vigil::kit {

AnchoredPopover::AnchoredPopover(QWidget* anchor, ColorScheme scheme)
    : QWidget(anchor, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint),
      m_anchor(anchor),
      m_stack(new QVBoxLayout(this)),
      m_scheme(scheme) {
    setAttribute(Qt::WA_TranslucentBackground);
    // The mouse press that closes the popup is not replayed to the widget under it.
    setAttribute(Qt::WA_NoMouseReplay);
    setColorScheme(this, scheme);
    m_stack->setContentsMargins(kDefaultPadding, kDefaultPadding + kArrowHeight, kDefaultPadding, kDefaultPadding);
    m_stack->setSizeConstraint(QLayout::SetFixedSize);
}

void AnchoredPopover::present() {
    place();
    show();
    raise();
}

void AnchoredPopover::relayout() {
    m_stack->activate();
    adjustSize();
    if (isVisible()) place();
    update();
}

void AnchoredPopover::place() {
    m_stack->activate();
    adjustSize();
    if (!m_anchor) return;
    const QRect a(m_anchor->mapToGlobal(QPoint(0, 0)), m_anchor->size());
    const QSize s = size();
    QRect screen(0, 0, 100000, 100000);
    if (QScreen* sc = m_anchor->screen()) screen = sc->availableGeometry();
    int x = a.center().x() - s.width() / 2;
    // std::max keeps the range valid for a popover wider than the screen. With anchor centre 100,
    // width 300 and a screen starting at 0, x = -50 becomes 0 and the arrow sits 100 px in.
    x = std::clamp(x, screen.left(), std::max(screen.left(), screen.right() - s.width()));
    int y = a.bottom() + 1;
    m_arrowUp = true;
    if (y + s.height() > screen.bottom() && a.top() - s.height() >= screen.top()) {
        y = a.top() - s.height();
        m_arrowUp = false;
    }
    const QMargins m = m_stack->contentsMargins();
    // The arrow's side gets the extra kArrowHeight. The vertical margins sum to the same either
    // way, so the fixed size is unchanged.
    m_stack->setContentsMargins(m.left(), kDefaultPadding + (m_arrowUp ? kArrowHeight : 0), m.right(),
                                kDefaultPadding + (m_arrowUp ? 0 : kArrowHeight));
    m_arrowX = a.center().x() - x;
    move(x, y);
}

void AnchoredPopover::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QRectF all = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QRectF body = m_arrowUp ? all.adjusted(0, kArrowHeight, 0, 0) : all.adjusted(0, 0, 0, -kArrowHeight);
    QPainterPath path;
    path.addRoundedRect(body, 10, 10);
    // Keeps the arrow at least 16 px from the body's ends, clear of the 10 px corners.
    const double ax = std::clamp<double>(m_arrowX, body.left() + 16, body.right() - 16);
    QPainterPath arrow;
    if (m_arrowUp) {
        arrow.moveTo(ax - kArrowHeight, body.top() + 1);
        arrow.lineTo(ax, all.top());
        arrow.lineTo(ax + kArrowHeight, body.top() + 1);
    } else {
        arrow.moveTo(ax - kArrowHeight, body.bottom() - 1);
        arrow.lineTo(ax, all.bottom());
        arrow.lineTo(ax + kArrowHeight, body.bottom() - 1);
    }
    arrow.closeSubpath();
    path = path.united(arrow);
    p.fillPath(path, materialFill(Material::Popover, m_scheme));
    p.strokePath(path, QPen(m_scheme == ColorScheme::Light ? QColor(0, 0, 0, 40) : QColor(255, 255, 255, 40), 1));
}

void AnchoredPopover::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Emitted on every hide, whether it comes from an outside click or from a call to hide or
    // close.
    emit dismissed();
}

}  // namespace vigil::kit
