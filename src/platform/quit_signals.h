#pragma once
// Turns the signals that end a session or a terminal run (SIGTERM, SIGINT,
// SIGHUP) into an orderly quit through the event loop, so that the quit path
// runs: deferred settings are written and everything is torn down in order.
// The handler only writes the signal number to a pipe that the event loop
// watches. A second signal of the same kind ends the process at once (the
// default action), in case the quit path itself hangs.
#include <QObject>

class QSocketNotifier;

namespace vigil {

class QuitOnSignals : public QObject {
    Q_OBJECT
public:
    // Installs the handlers; one instance at a time.
    explicit QuitOnSignals(QObject* parent = nullptr);
    // Restores the default actions.
    ~QuitOnSignals() override;

    bool isInstalled() const { return m_notifier != nullptr; }

signals:
    // A watched signal arrived; QCoreApplication::quit() follows.
    void received(int signalNumber);

private:
    void drain();
    QSocketNotifier* m_notifier = nullptr;
};

}  // namespace vigil
