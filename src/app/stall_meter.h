#pragma once
// Measures how long the GUI thread goes without returning to wait for events
// (its longest busy stretch) and how many paint events it handles, and
// appends one line a second to a log file:
//   <seconds since start> longest_ms=<longest stretch in that second> paints=<paint events>
//   sampling_ms=<longest time spent publishing one sample>
//   [top=<class>:<paints>,... the three widget classes that painted most]
//   wakeups=<times the event loop woke> timers=<timer events>
//   [timer_top=<class>:<events>,... the three classes whose timers fired most;
//    a QTimer counts under its parent's class, written as Parent/QTimer]
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QObject>
#include <QTimer>

namespace vigil {

class StallMeter : public QObject {
    Q_OBJECT
public:
    // Starts measuring the calling thread's event loop. A log path that cannot
    // be opened leaves the meter counting without writing.
    explicit StallMeter(const QString& logPath, QObject* parent = nullptr);

    // The longest busy stretch and the paint count since the last line, for checks.
    double longestMs() const { return m_longestNs / 1e6; }
    int paints() const { return m_paints; }
    int wakeups() const { return m_wakeups; }
    int timerEvents() const { return m_timers; }
    // Writes the line for the second that ended and starts the next one.
    void flushLine();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void awake();
    void aboutToBlock();


    static QByteArray busiest(const QHash<QByteArray, int>& counts, const char* key);

    QHash<QByteArray, int> m_paintsByClass;
    QHash<QByteArray, int> m_timersByClass;
    int m_wakeups = 0;
    int m_timers = 0;
    QFile m_log;
    QElapsedTimer m_clock;
    QTimer m_tick;
    qint64 m_busySince = -1;
    qint64 m_longestNs = 0;
    int m_paints = 0;
};

}  // namespace vigil
