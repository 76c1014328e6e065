#include "ui/kit/refresh.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include "core/settings.h"

namespace vigil::kit {

CoalescedRefresh::CoalescedRefresh(QObject* owner, std::function<void()> evaluate)
    : QObject(owner), m_evaluate(std::move(evaluate)) {}

void CoalescedRefresh::schedule() {
    if (m_pending) return;
    m_pending = true;
    QTimer::singleShot(0, this, [this] {
        if (!m_pending) return;
        if (deferredWhileHidden()) return;
        now();
    });
}

bool CoalescedRefresh::isOutOfSight(const QWidget* window) {
    if (!window->isVisible() || window->isMinimized()) return true;
    // Covered or minimised as the window system sees it.
    const QWindow* handle = window->windowHandle();
    return handle && !handle->isExposed();
}

bool CoalescedRefresh::deferredWhileHidden() {
    auto* view = qobject_cast<QWidget*>(parent());
    if (!view) return false;
    QWidget* window = view->window();
    if (window == view || !window->property("defersHiddenRefresh").toBool() || !isOutOfSight(window)) return false;
    // Catch up when the window can be seen again: shown, restored or exposed.
    if (m_watchedWindow != window) {
        if (m_watchedWindow) m_watchedWindow->removeEventFilter(this);
        if (m_watchedHandle) m_watchedHandle->removeEventFilter(this);
        window->installEventFilter(this);
        m_watchedWindow = window;
        m_watchedHandle = nullptr;
    }
    watchHandleOf(window);
    m_deferred = true;
    return true;
}

void CoalescedRefresh::watchHandleOf(QWidget* window) {
    // A window never shown has no handle yet: it is watched once it has one.
    if (QWindow* handle = window->windowHandle(); handle && handle != m_watchedHandle) {
        if (m_watchedHandle) m_watchedHandle->removeEventFilter(this);
        handle->installEventFilter(this);
        m_watchedHandle = handle;
    }
}

bool CoalescedRefresh::eventFilter(QObject* watched, QEvent* event) {
    if (m_deferred && (watched == m_watchedWindow || watched == m_watchedHandle)) {
        const QEvent::Type type = event->type();
        if (type == QEvent::Show || type == QEvent::WindowStateChange || type == QEvent::Expose) {
            auto* window = qobject_cast<QWidget*>(m_watchedWindow.data());
            // Shown or restored: evaluated before its first paint, without
            // waiting for the window system's exposure.
            const bool seen = window && (type == QEvent::Expose ? !isOutOfSight(window)
                                                                 : window->isVisible() && !window->isMinimized());
            if (seen) {
                m_deferred = false;
                if (m_pending) now();
            } else if (window) {
                watchHandleOf(window);  // shown, but not exposed yet
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

void CoalescedRefresh::now() {
    m_pending = false;
    ++m_count;
    if (m_evaluate) m_evaluate();
}

void CoalescedRefresh::followSettings(const QStringList& keys) {
    connect(&Settings::shared(), &Settings::valueChanged, this, [this, keys](const QString& key, const QVariant&) {
        if (keys.contains(key)) schedule();
    });
}

}  // namespace vigil::kit
