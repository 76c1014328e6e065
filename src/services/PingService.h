#pragma once
// Measures the echo time of one fixed public address every 2 seconds with the
// system's ping tool and keeps the latest value and the last 60 values.
#include <QList>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

class QTimer;

namespace vigil {

class SerialWorker;

class PingService : public QObject {
    Q_OBJECT
    Q_PROPERTY(double currentLatency READ currentLatency NOTIFY currentLatencyChanged)
    Q_PROPERTY(QList<double> latencyHistory READ latencyHistory NOTIFY latencyHistoryChanged)
public:
    static constexpr int kHistoryLength = 60;
    static constexpr int kIntervalMs = 2000;

    // The address pinged by default: a public DNS resolver. It is fixed: the
    // host goes into the tool's arguments, so nothing from outside chooses it.
    static QString defaultHost() { return QStringLiteral("8.8.8.8"); }

    // Starts the 2-second timer; the first measurement comes one period later.
    // Tests pass loopback as the host.
    explicit PingService(QObject* parent = nullptr);
    explicit PingService(const QString& host, QObject* parent = nullptr);
    ~PingService() override;

    double currentLatency() const { return m_currentLatency; }
    const QList<double>& latencyHistory() const { return m_latencyHistory; }
    QString host() const { return m_host; }

    // Schedules the repeating timer (the constructor already did).
    void startPolling();
    // One measurement, run to its end on the calling (main) thread with the
    // ping tool.
    void ping();
    // From now on each measurement runs on a worker thread: an ICMP socket
    // where one can be opened (no child process), else the ping tool; the
    // result is recorded on this thread. A tick that falls due while a
    // measurement is out is skipped. The app's default service does this.
    void measureInBackground();

    // The echo time in ms from the tool's output: the number between the
    // first "time=" and the next " ms"; nothing when absent or unparsable.
    static std::optional<double> parseEchoTime(const QString& output);

signals:
    void currentLatencyChanged();
    void latencyHistoryChanged();

private:
    void record(double ms);
    // What one measurement found, wherever it ran.
    struct Probe {
        bool fromTool = false;
        bool toolStarted = false;
        QString toolError;
        QByteArray toolOutput;
        std::optional<double> socketMs;  // the reply's time; nothing on no reply
    };
    static Probe runTool(const QString& host);
    void apply(const Probe& probe);
    void tick();

    std::unique_ptr<SerialWorker> m_worker;
    bool m_inFlight = false;

    double m_currentLatency = 0;
    QList<double> m_latencyHistory;
    QTimer* m_timer = nullptr;
    QString m_host;
};

}  // namespace vigil
