#include "services/PingService.h"

#include <QStringDecoder>
#include <QTimer>

#include "core/console_line.h"
#include "core/observable.h"
#include "platform/command_runner.h"
#include "platform/tool_paths.h"

namespace vigil {

PingService::PingService(QObject* parent) : PingService(defaultHost(), parent) {}

PingService::PingService(const QString& host, QObject* parent)
    : QObject(parent), m_latencyHistory(kHistoryLength, 0.0), m_host(host) {
    startPolling();
}

void PingService::startPolling() {
    if (!m_timer) {
        m_timer = new QTimer(this);
        m_timer->setTimerType(Qt::CoarseTimer);
        connect(m_timer, &QTimer::timeout, this, [this]() { ping(); });
    }
    m_timer->start(kIntervalMs);
}

std::optional<double> PingService::parseEchoTime(const QString& output) {
    const qsizetype start = output.indexOf(QLatin1String("time="));
    if (start < 0) return std::nullopt;
    const qsizetype from = start + 5;
    const qsizetype end = output.indexOf(QLatin1String(" ms"), from);
    if (end < 0) return std::nullopt;
    bool ok = false;
    const double v = QStringView(output).mid(from, end - from).toDouble(&ok);
    if (!ok) return std::nullopt;
    return v;
}

void PingService::ping() {
    // One echo request, waiting at most one second for the reply.
    const CommandResult r = CommandRunner::shared().run(
        ToolPaths::shared().path(Tools::Ping),
        {QStringLiteral("-c"), QStringLiteral("1"), QStringLiteral("-W"), QStringLiteral("1"), m_host}, 3000);
    if (!r.started) {
        consoleLine(QStringLiteral("Ping failed: ") + r.errorString);
        record(0);
        return;
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(r.standardOutput);
    if (decoder.hasError()) {
        record(0);
        return;
    }
    record(parseEchoTime(text).value_or(0.0));
}

void PingService::record(double ms) {
    VIGIL_SET(m_currentLatency, ms, currentLatencyChanged);
    m_latencyHistory.removeFirst();
    m_latencyHistory.append(ms);
    emit latencyHistoryChanged();
}

}  // namespace vigil
