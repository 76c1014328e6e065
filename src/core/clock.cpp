/*
 * Holds the process-wide clock. It is created lazily as a SystemClock on first use and can be
 * replaced through setShared.
 */
#include "core/clock.h"

#include <QElapsedTimer>

namespace vigil {

namespace {
std::unique_ptr<Clock>& sharedSlot() {
    static std::unique_ptr<Clock> slot;
    return slot;
}
}  // namespace

Clock& Clock::shared() {
    auto& slot = sharedSlot();
    // After setShared(nullptr), the next call here makes a fresh SystemClock.
    if (!slot) slot = std::make_unique<SystemClock>();
    return *slot;
}

void Clock::setShared(std::unique_ptr<Clock> clock) { sharedSlot() = std::move(clock); }

QDateTime SystemClock::now() const { return QDateTime::currentDateTimeUtc(); }

qint64 SystemClock::monotonicMs() const {
    // The timer starts on the first call, so monotonic time counts from 0 at that moment rather
    // than from process start.
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer.elapsed();
}

}  // namespace vigil
