#include "ui/kit/refresh.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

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

bool CoalescedRefresh::deferredWhileHidden() {
    auto* view = qobject_cast<QWidget*>(parent());
    if (!view) return false;
    QWidget* window = view->window();
    if (window == view || window->isVisible() || !window->property("defersHiddenRefresh").toBool()) return false;
    // Catch up when the window is shown again.
    if (m_watchedWindow != window) {
        if (m_watchedWindow) m_watchedWindow->removeEventFilter(this);
        window->installEventFilter(this);
        m_watchedWindow = window;
    }
    m_deferred = true;
    return true;
}

bool CoalescedRefresh::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_watchedWindow && event->type() == QEvent::Show && m_deferred) {
        m_deferred = false;
        if (m_pending) now();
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
