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

// Runs the event loop for ms milliseconds.
inline void spinFor(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

}  // namespace vigil::test
