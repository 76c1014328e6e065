#pragma once
// Wall clock and monotonic time; tests replace the shared clock.
#include <QDateTime>
#include <memory>

namespace vigil {

class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;          // wall-clock time (UTC-aware)
    virtual qint64 monotonicMs() const = 0;     // for intervals; never goes back

    static Clock& shared();
    // Replaces the process-wide clock (tests). nullptr restores the system clock.
    static void setShared(std::unique_ptr<Clock> clock);
};

class SystemClock : public Clock {
public:
    QDateTime now() const override;
    qint64 monotonicMs() const override;
};

// A clock that only moves when told to.
class ManualClock : public Clock {
public:
    explicit ManualClock(QDateTime start = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC))
        : m_now(start) {}
    QDateTime now() const override { return m_now; }
    qint64 monotonicMs() const override { return m_monotonic; }
    void advanceMs(qint64 ms) {
        m_now = m_now.addMSecs(ms);
        m_monotonic += ms;
    }
    void setNow(const QDateTime& t) { m_now = t; }

private:
    QDateTime m_now;
    qint64 m_monotonic = 0;
};

}  // namespace vigil
