/*
 * Samples round-trip latency to one host on a repeating timer. Each tick either pings
 * synchronously with the ping tool or, once measureInBackground has created a SerialWorker, posts
 * an ICMP echo to that worker and applies the result back on this object. Every measurement passes
 * through apply into record, which updates the current latency and shifts the fixed-length
 * history; any failure is recorded as 0 ms.
 */
#include "services/PingService.h"

#include <QStringDecoder>
#include <QTimer>

#include "core/console_line.h"
#include "core/observable.h"
#include "core/sampling_stalls.h"
#include "core/serial_worker.h"
#include "platform/command_runner.h"
#include "platform/icmp_echo.h"
#include "platform/tool_paths.h"

namespace vigil {

// The default-host constructor also switches to background measurement. The host constructor, used
// directly, keeps synchronous pings.
PingService::PingService(QObject* parent) : PingService(defaultHost(), parent) { measureInBackground(); }

// The worker is declared first and would otherwise be destroyed last; resetting it here ends it
// before the other members go.
PingService::~PingService() { m_worker.reset(); }

PingService::PingService(const QString& host, QObject* parent)
    : QObject(parent), m_latencyHistory(kHistoryLength, 0.0), m_host(host) {
    startPolling();
}

void PingService::startPolling() {
    if (!m_timer) {
        m_timer = new QTimer(this);
        m_timer->setTimerType(Qt::CoarseTimer);
        connect(m_timer, &QTimer::timeout, this, [this]() { tick(); });
    }
    m_timer->start(kIntervalMs);
}

std::optional<double> PingService::parseEchoTime(const QString& output) {
    const qsizetype start = output.indexOf(QLatin1String("time="));
    if (start < 0) return std::nullopt;
    // Skips the five characters of "time="; for example "time=12.3 ms" yields 12.3.
    const qsizetype from = start + 5;
    const qsizetype end = output.indexOf(QLatin1String(" ms"), from);
    if (end < 0) return std::nullopt;
    bool ok = false;
    const double v = QStringView(output).mid(from, end - from).toDouble(&ok);
    if (!ok) return std::nullopt;
    return v;
}

PingService::Probe PingService::runTool(const QString& host) {
    // One echo request, waiting at most one second for the reply.
    const CommandResult r = CommandRunner::shared().run(
        ToolPaths::shared().path(Tools::Ping),
        {QStringLiteral("-c"), QStringLiteral("1"), QStringLiteral("-W"), QStringLiteral("1"), host}, 3000);
    Probe probe;
    probe.fromTool = true;
    probe.toolStarted = r.started;
    probe.toolError = r.errorString;
    probe.toolOutput = r.standardOutput;
    return probe;
}

void PingService::ping() { apply(runTool(m_host)); }

void PingService::measureInBackground() {
    if (!m_worker) m_worker = std::make_unique<SerialWorker>(QStringLiteral("ping"));
}

void PingService::tick() {
    if (!m_worker) {
        ping();
        return;
    }
    if (m_inFlight) return;
    m_inFlight = true;
    m_worker->post(
        this,
        [host = m_host] {
            const EchoResult echo = IcmpEcho::echo(host, 1000);
            // When no ICMP socket can be used, the worker falls back to the ping tool. Any outcome
            // other than Reply leaves socketMs empty, which apply records as 0.
            if (echo.outcome == EchoResult::Outcome::Unavailable) return runTool(host);
            Probe probe;
            if (echo.outcome == EchoResult::Outcome::Reply) probe.socketMs = echo.ms;
            return probe;
        },
        [this](const Probe& probe) {
            m_inFlight = false;
            SamplingStalls::Scope measured;
            apply(probe);
        });
}

void PingService::apply(const Probe& probe) {
    if (!probe.fromTool) {
        record(probe.socketMs.value_or(0.0));
        return;
    }
    if (!probe.toolStarted) {
        consoleLine(QStringLiteral("Ping failed: ") + probe.toolError);
        record(0);
        return;
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(probe.toolOutput);
    if (decoder.hasError()) {
        record(0);
        return;
    }
    record(parseEchoTime(text).value_or(0.0));
}

void PingService::record(double ms) {
    VIGIL_SET(m_currentLatency, ms, currentLatencyChanged);
    // The history starts as 60 zeros and stays at that length: the oldest value is dropped before
    // the newest is appended.
    m_latencyHistory.removeFirst();
    m_latencyHistory.append(ms);
    emit latencyHistoryChanged();
}

}  // namespace vigil
