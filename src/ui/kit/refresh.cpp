#include "ui/kit/refresh.h"

#include <QTimer>

#include "core/settings.h"

namespace vigil::kit {

CoalescedRefresh::CoalescedRefresh(QObject* owner, std::function<void()> evaluate)
    : QObject(owner), m_evaluate(std::move(evaluate)) {}

void CoalescedRefresh::schedule() {
    if (m_pending) return;
    m_pending = true;
    QTimer::singleShot(0, this, [this] {
        if (m_pending) now();
    });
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
