#include "ui/kit/frames.h"

#include <QBackingStore>
#include <QEasingCurve>
#include <QElapsedTimer>
#include <QEvent>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QWindow>

#include "ui/kit/easing.h"

namespace vigil::kit {

double easeInOut(double progress) {
    static const QEasingCurve curve = [] {
        QEasingCurve c(QEasingCurve::BezierSpline);
        c.addCubicBezierSegment(QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1));
        return c;
    }();
    return curve.valueForProgress(std::clamp(progress, 0.0, 1.0));
}

// ------------------------------------------------------------------ driver

FrameDriver::FrameDriver() {
    m_timer.setInterval(kFrameMs);
    connect(&m_timer, &QTimer::timeout, this, &FrameDriver::tick);
}

FrameDriver& FrameDriver::shared() {
    static FrameDriver* instance = new FrameDriver;
    return *instance;
}

qint64 FrameDriver::now() const {
    if (m_clock) return m_clock();
    static QElapsedTimer steady = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return steady.elapsed();
}

void FrameDriver::setClock(std::function<qint64()> clock) { m_clock = std::move(clock); }

int FrameDriver::activeClients() const {
    int n = 0;
    for (const FrameClient* c : m_clients) n += c->isActive() ? 1 : 0;
    return n;
}

void FrameDriver::attach(FrameClient* client) {
    if (!m_clients.contains(client)) m_clients.append(client);
    reconsider();
}

void FrameDriver::detach(FrameClient* client) {
    m_clients.removeAll(client);
    reconsider();
}

void FrameDriver::reconsider() {
    const bool run = activeClients() > 0;
    if (run && !m_timer.isActive()) m_timer.start();
    else if (!run && m_timer.isActive()) m_timer.stop();
}

void FrameDriver::tick() {
    ++m_frames;
    const qint64 t = now();
    // A client may leave (or others join) during its frame.
    const QList<FrameClient*> clients = m_clients;
    for (FrameClient* c : clients) {
        if (m_clients.contains(c) && c->isActive()) c->frame(m_frames, t);
    }
}

// ------------------------------------------------------------------ client

FrameClient::FrameClient(QWidget* widget, std::function<void(qint64)> onFrame, int every)
    : QObject(widget), m_widget(widget), m_onFrame(std::move(onFrame)), m_every(std::max(1, every)) {
    if (widget) widget->installEventFilter(this);
    hookWindow();
}

FrameClient::~FrameClient() { FrameDriver::shared().detach(this); }

bool FrameClient::isOnScreen(const QWidget* widget) {
    if (!widget || !widget->isVisible()) return false;
    const QWidget* window = widget->window();
    if (!window->isVisible() || (window->windowState() & Qt::WindowMinimized)) return false;
    // A window kept off the screen on purpose (pictures, tests) counts as
    // shown while it is shown.
    if (window->testAttribute(Qt::WA_DontShowOnScreen)) return true;
    const QWindow* handle = window->windowHandle();
    return handle && handle->isExposed();
}

void FrameClient::setWanted(bool wanted) {
    if (wanted == m_wanted) return;
    m_wanted = wanted;
    reconsider();
}

void FrameClient::reconsider() {
    const bool active = m_wanted && isOnScreen(m_widget);
    if (active == m_active) return;
    m_active = active;
    if (active) FrameDriver::shared().attach(this);
    else FrameDriver::shared().detach(this);
}

void FrameClient::hookWindow() {
    QWidget* window = m_widget ? m_widget->window() : nullptr;
    if (window != m_window) {
        if (m_window && m_window != m_widget) m_window->removeEventFilter(this);
        m_window = window;
        if (window && window != m_widget) window->installEventFilter(this);
    }
    QWindow* handle = window ? window->windowHandle() : nullptr;
    if (handle != m_windowHandle) {
        if (m_windowHandle) m_windowHandle->removeEventFilter(this);
        m_windowHandle = handle;
        if (handle) handle->installEventFilter(this);
    }
}

bool FrameClient::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::ParentChange:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::WindowStateChange:
    case QEvent::Expose:
    case QEvent::PlatformSurface:
        if (watched == m_widget || watched == m_window) hookWindow();
        if (!m_active) {
            reconsider();
            // Shown again: catch up before the first paint.
            if (m_active && m_onFrame) m_onFrame(FrameDriver::shared().now());
        } else {
            reconsider();
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void FrameClient::frame(qint64 frameNumber, qint64 nowMs) {
    if (frameNumber % m_every != 0 || !m_onFrame) return;
    m_onFrame(nowMs);
}

// ------------------------------------------------------------------- layer

namespace {
// Set while some layer takes its image: the paints it causes go to that
// image, not to the screen.
bool g_grabbing = false;
}  // namespace

OpaqueLayer::OpaqueLayer(QWidget* parent) : QWidget(parent) {
    // Translucent until the image of what lies beneath has been taken.
    setAttribute(Qt::WA_NoSystemBackground);
    setOpaque(false);
}

void OpaqueLayer::setOpaque(bool opaque) {
    if (testAttribute(Qt::WA_OpaquePaintEvent) != opaque) setAttribute(Qt::WA_OpaquePaintEvent, opaque);
}

void OpaqueLayer::setBackdropCaching(bool on) {
    if (on == m_caching) return;
    m_caching = on;
    if (on) {
        if (isVisible()) watchAncestors();
        invalidateBackdrop();
    } else {
        unwatchAncestors();
        dropBackdrop();
    }
}

void OpaqueLayer::dropBackdrop() {
    m_valid = false;
    m_backdrop = QPixmap();
    setOpaque(false);
}

void OpaqueLayer::invalidateBackdrop() {
    if (!m_caching) return;
    m_valid = false;
    setOpaque(false);
    scheduleGrab();
}

void OpaqueLayer::updateLayer() {
    // Nothing to draw while scrolled out of sight.
    if (visibleRegion().isEmpty()) return;
    m_selfUpdate = true;
    update();
}

void OpaqueLayer::scheduleGrab() {
    if (m_grabScheduled) return;
    m_grabScheduled = true;
    // After the current pass: layouts, theme changes and the like settle first.
    QTimer::singleShot(0, this, [this] {
        m_grabScheduled = false;
        grabBackdrop();
    });
}

void OpaqueLayer::grabBackdrop() {
    if (!m_caching || m_valid || !isVisible() || width() <= 0 || height() <= 0) return;
    QWidget* win = window();
    if (win == this || win->testAttribute(Qt::WA_DontShowOnScreen)) return;
    // Out of sight: taken when a move brings it back.
    if (visibleRegion().isEmpty()) return;
    const qreal dpr = devicePixelRatioF();
    QPixmap image(size() * dpr);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    m_grabbing = true;
    g_grabbing = true;
    win->render(&image, QPoint(), QRegion(QRect(mapTo(win, QPoint(0, 0)), size())),
                QWidget::DrawWindowBackground | QWidget::DrawChildren);
    m_grabbing = false;
    g_grabbing = false;
    m_backdrop = image;
    m_valid = true;
    ++m_grabs;
    setOpaque(true);
    updateLayer();
}

void OpaqueLayer::unwatchAncestors() {
    for (const QPointer<QWidget>& w : std::as_const(m_watched))
        if (w) w->removeEventFilter(this);
    m_watched.clear();
}

void OpaqueLayer::watchAncestors() {
    unwatchAncestors();
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        w->installEventFilter(this);
        m_watched.append(w);
        if (w->isWindow()) break;
    }
}

void OpaqueLayer::rewatchAncestors() {
    if (!m_caching) return;
    watchAncestors();
    invalidateBackdrop();
}

void OpaqueLayer::followChange(QEvent::Type type) {
    switch (type) {
    case QEvent::ParentChange:
        rewatchAncestors();
        break;
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::PaletteChange:
    case QEvent::StyleChange:
        if (m_valid) invalidateBackdrop();
        break;
    default:
        break;
    }
}

bool OpaqueLayer::event(QEvent* e) {
    switch (e->type()) {
    case QEvent::Show:
        rewatchAncestors();
        break;
    case QEvent::Hide:
        // Whatever lies beneath may change while hidden: taken afresh on show.
        if (!e->spontaneous()) dropBackdrop();
        break;
    default:
        followChange(e->type());
        break;
    }
    return QWidget::event(e);
}

bool OpaqueLayer::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::Paint) {
        // An ancestor repainted at or around this widget's area (around:
        // the area itself is left to this opaque widget): what lies beneath
        // may have changed.
        if (m_valid && !g_grabbing) {
            auto* ancestor = static_cast<QWidget*>(watched);
            const QRect area(mapTo(ancestor, QPoint(0, 0)), size());
            if (static_cast<QPaintEvent*>(e)->region().intersects(area.adjusted(-1, -1, 1, 1)))
                QMetaObject::invokeMethod(this, [this] { invalidateBackdrop(); }, Qt::QueuedConnection);
        }
    } else {
        followChange(e->type());
    }
    return QWidget::eventFilter(watched, e);
}

void OpaqueLayer::paintEvent(QPaintEvent*) {
    // While the image is being taken this widget leaves its area to what is
    // beneath.
    if (m_grabbing) return;
    const bool asked = m_selfUpdate;
    m_selfUpdate = false;
    QPainter p(this);
    if (m_valid) {
        // A paint this widget did not ask for means something beneath (or
        // over) it was repainted: the image may be out of date. This paint
        // still needs it (nothing else painted the area); the next one gets
        // a fresh image.
        QBackingStore* store = window()->backingStore();
        const bool onScreen = store && p.paintEngine() && p.paintEngine()->paintDevice() == store->paintDevice();
        if (onScreen && !asked) QMetaObject::invokeMethod(this, [this] { invalidateBackdrop(); }, Qt::QueuedConnection);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawPixmap(0, 0, m_backdrop);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    paintLayer(p);
}

}  // namespace vigil::kit
