#pragma once
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>
#include <functional>

namespace vigil::test {

// The temporary HOME that the test main made for this process.
QString temporaryHome();

// A path inside the tests' fixture folder; rel starts with "/".
QString fixturePath(const QString& rel);

// Runs the event loop until pred() holds or timeoutMs passes; returns pred().
inline bool waitUntil(const std::function<bool()>& pred, int timeoutMs = 5000) {
    QElapsedTimer t;
    t.start();
    while (!pred() && t.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return pred();
}

// Runs up to maxPasses passes of the event loop, none of them waiting for new
// events, until pred() holds; returns pred(). For what must happen on the
// first passes (at once, not on a later timer), whatever the machine's speed.
inline bool passesUntil(const std::function<bool()>& pred, int maxPasses = 50) {
    for (int pass = 0; pass < maxPasses && !pred(); ++pass) QCoreApplication::processEvents(QEventLoop::AllEvents);
    return pred();
}

// Runs the event loop for ms milliseconds, and for at least ten passes: on a
// busy machine the time can run out before a chain of posted events (a
// change, the refresh it schedules, the layout that follows) has had its
// passes.
inline void spinFor(int ms) {
    QElapsedTimer t;
    t.start();
    for (int pass = 0; pass < 10 || t.elapsed() < ms; ++pass)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

}  // namespace vigil::test
