/*
 * Measures how long the GUI thread stays busy between waits and counts paint and timer events,
 * writing one summary line a second. The dispatcher's awake and aboutToBlock signals, together
 * with an application-wide event filter, open and close a busy stretch. m_busySince holds the
 * stretch's start, or -1 while the loop waits, and aboutToBlock folds each finished stretch into
 * m_longestNs. The event filter also counts paints and timer events by class. A one-second timer
 * calls flushLine, which writes the counts and then zeroes them, so each line covers only the
 * second just ended.
 */
#include "app/stall_meter.h"

#include "core/sampling_stalls.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <algorithm>
#include <vector>

namespace vigil {

StallMeter::StallMeter(const QString& logPath, QObject* parent) : QObject(parent), m_log(logPath) {
    // An empty path skips the open. The file then stays closed: flushLine writes nothing, but it
    // still resets the counters.
    if (!logPath.isEmpty()) (void)m_log.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text);
    m_clock.start();
    if (auto* dispatcher = QAbstractEventDispatcher::instance()) {
        // Direct connections run the slots inside the dispatcher at the moment it wakes or blocks;
        // a queued call would only run later, from the loop itself.
        connect(dispatcher, &QAbstractEventDispatcher::awake, this, &StallMeter::awake, Qt::DirectConnection);
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &StallMeter::aboutToBlock,
                Qt::DirectConnection);
    }
    // A filter on the application object sees the events sent to every object in the application,
    // which is what lets it count paints and timers of all widgets.
    if (QCoreApplication::instance()) QCoreApplication::instance()->installEventFilter(this);
    m_tick.setInterval(1000);
    connect(&m_tick, &QTimer::timeout, this, &StallMeter::flushLine);
    m_tick.start();
}

void StallMeter::awake() {
    ++m_wakeups;
    // Only the first wake-up after a wait sets the start. Later wake-ups within the same stretch
    // keep the earliest time.
    if (m_busySince < 0) m_busySince = m_clock.nsecsElapsed();
}

void StallMeter::aboutToBlock() {
    if (m_busySince < 0) return;
    // Example: a stretch that starts at 5,000,000 ns and blocks at 21,000,000 ns lasts 16 ms. It
    // replaces the second's longest only if it is longer.
    m_longestNs = std::max(m_longestNs, m_clock.nsecsElapsed() - m_busySince);
    m_busySince = -1;
}

bool StallMeter::eventFilter(QObject* watched, QEvent* event) {
    // Whichever comes first after a wait starts the stretch: the dispatcher's
    // wake-up or the first event it delivers (timers do not always wake it
    // through the signal).
    if (m_busySince < 0) m_busySince = m_clock.nsecsElapsed();
    if (event->type() == QEvent::Paint) {
        ++m_paints;
        ++m_paintsByClass[watched->metaObject()->className()];
    } else if (event->type() == QEvent::Timer && watched != &m_tick) {
        ++m_timers;
        QByteArray owner = watched->metaObject()->className();
        // A QTimer whose parent is of class Foo counts as "Foo/QTimer". A parentless QTimer counts
        // as plain "QTimer".
        if (owner == "QTimer" && watched->parent()) owner = watched->parent()->metaObject()->className() + QByteArray("/QTimer");
        ++m_timersByClass[owner];
    }
    // The filter only observes; every event goes on to its target unchanged.
    return QObject::eventFilter(watched, event);
}

void StallMeter::flushLine() {
    if (m_log.isOpen()) {
        const QByteArray line = QByteArray::number(m_clock.elapsed() / 1000.0, 'f', 1) + " longest_ms=" +
                                QByteArray::number(longestMs(), 'f', 2) + " paints=" + QByteArray::number(m_paints) +
                                " sampling_ms=" + QByteArray::number(SamplingStalls::takeLongestMs(), 'f', 2) +
                                busiest(m_paintsByClass, " top=") + " wakeups=" + QByteArray::number(m_wakeups) +
                                " timers=" + QByteArray::number(m_timers) + busiest(m_timersByClass, " timer_top=") +
                                '\n';
        m_log.write(line);
        m_log.flush();
    }
    // The counters reset whether or not a line was written, so the getters always cover only the
    // time since the last flush. m_busySince is not reset, so a stretch in progress carries into
    // the next second.
    m_longestNs = 0;
    m_paints = 0;
    m_paintsByClass.clear();
    m_wakeups = 0;
    m_timers = 0;
    m_timersByClass.clear();
}

QByteArray StallMeter::busiest(const QHash<QByteArray, int>& counts, const char* key) {
    // The three classes counted most this second, to find what repaints or wakes.
    std::vector<std::pair<int, QByteArray>> sorted;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) sorted.emplace_back(it.value(), it.key());
    // Equal counts come out in no fixed order, because the hash's order is arbitrary and the sort
    // is not stable.
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    QByteArray out;
    // Empty counts give an empty result, so the key is left out of the line. Example: {A:5, B:2}
    // with key " top=" gives " top=A:5,B:2".
    for (size_t i = 0; i < sorted.size() && i < 3; ++i)
        out += (i == 0 ? QByteArray(key) : QByteArray(",")) + sorted[i].second + ':' + QByteArray::number(sorted[i].first);
    return out;
}

}  // namespace vigil
