#pragma once
// The rule-based local co-pilot: explains processes (manual-page summaries,
// then a table of well-known processes), writes the health report, answers
// chat questions from the telemetry and forecasts the thermal state. It runs
// no model and sends nothing over the network. One shared instance; every
// operation runs on the main thread.
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

namespace vigil {

class SystemStatsProvider;

class AIService : public QObject {
    Q_OBJECT
public:
    static AIService& shared();

    using Answer = std::function<void(QString)>;

    // Each asynchronous operation waits its fixed delay, then delivers its
    // answer (never empty) on the main thread to done, unless context has been
    // destroyed by then (a null context never cancels).

    // Waits 0.5 s, then asks whatis about the lower-cased name.
    void explainProcess(const QString& processName, QObject* context, Answer done);
    // Waits 1.0 s. cpu is accepted and not used.
    void generateHealthReport(double cpu, double temp, double memory, int battery, QObject* context, Answer done);
    // Waits 0.8 s, then answers from the figures stats holds at that moment.
    void chatWithSystem(const QString& query, SystemStatsProvider& stats, QObject* context, Answer done);
    // No delay.
    static QString predictThermalState(double currentTemp, double cpuUsage);

    // The figures a chat answer reads.
    struct Telemetry {
        double cpuUsage = 0;
        double memoryPressure = 0;
        double socTemperature = 0;
        int batteryPercentage = 0;
    };
    enum class ChatTopic { Thermal, Battery, Memory, Network, General };

    // The parts that follow the waits (synchronous).
    QString explainProcessNow(const QString& processName);
    static QString knownProcessText(const QString& key);  // empty when the key is not in the table
    static QString healthReportText(double cpu, double temp, double memory, int battery);
    static ChatTopic chatTopic(const QString& query);
    static QString chatAnswer(const QString& query, const Telemetry& figures);

    int explainDelayMs() const { return m_explainDelayMs; }
    void setExplainDelayMs(int ms) { m_explainDelayMs = ms; }
    int healthReportDelayMs() const { return m_healthReportDelayMs; }
    void setHealthReportDelayMs(int ms) { m_healthReportDelayMs = ms; }
    int chatDelayMs() const { return m_chatDelayMs; }
    void setChatDelayMs(int ms) { m_chatDelayMs = ms; }

protected:
    explicit AIService(QObject* parent = nullptr);

private:
    void deliverLater(int delayMs, QObject* context, std::function<QString()> compute, Answer done);

    int m_explainDelayMs = 500;
    int m_healthReportDelayMs = 1000;
    int m_chatDelayMs = 800;
};

}  // namespace vigil
