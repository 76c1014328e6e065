/*
 * Produces canned text answers: process explanations, a health report, chat replies and a thermal
 * forecast. Each asynchronous entry point hands a compute function to deliverLater(), which runs
 * it on a single-shot timer after a per-kind delay and passes the result to the callback.
 * Explanations try the whatis tool first, then a fixed table, then a generic sentence. Chat picks
 * a topic from the query's lemmas and plain substrings, and fills in telemetry read from a
 * SystemStatsProvider when the timer fires. Decimal figures go through fixed(), so rounding and
 * the separator do not follow the locale.
 */
#include "services/AIService.h"

#include <QHash>
#include <QStringDecoder>
#include <QTimer>
#include <charconv>
#include <cstdio>

#include "core/lemmatizer.h"
#include "platform/command_runner.h"
#include "platform/tool_paths.h"
#include "services/SystemStatsProvider.h"

namespace vigil {

namespace {

// Upper bound, in milliseconds, for one whatis run before the runner reports a timeout.
constexpr int kWhatisTimeoutMs = 5000;

// Writes the line plus a newline as UTF-8 to stdout and flushes at once, so the line appears even
// when stdout is a buffered pipe.
void consoleLine(const QString& line) {
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

// A fixed-point figure with the given number of decimals, as printf's "%.Nf"
// writes it in the C locale: always a "." and an exact tie rounds to even
// (91.25 gives 91.2, 74.5 gives 74). Qt's own formatter rounds ties up, and
// printf itself would follow the user's locale.
QString fixed(int decimals, double value) {
    // 400 bytes hold any double in fixed notation, since the largest finite double has 309 integer
    // digits.
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    // If to_chars reports an error, Qt's formatter is used instead, with its own tie rounding.
    if (r.ec != std::errc()) return QString::number(value, 'f', decimals);
    return QString::fromLatin1(buf, static_cast<qsizetype>(r.ptr - buf));
}

}  // namespace

AIService& AIService::shared() {
    // Allocated once on the first call and never deleted.
    static AIService* instance = new AIService;
    return *instance;
}

AIService::AIService(QObject* parent) : QObject(parent) {}

void AIService::deliverLater(int delayMs, QObject* context, std::function<QString()> compute, Answer done) {
    // context is optional. With nullptr the answer is always delivered; otherwise the QPointer
    // detects the context's destruction.
    QPointer<QObject> guard(context);
    const bool hasContext = context != nullptr;
    // The timer's context is the service itself, so the pending lambda is dropped only if the
    // service is destroyed.
    QTimer::singleShot(delayMs, this, [guard, hasContext, compute = std::move(compute), done = std::move(done)] {
        if (hasContext && guard.isNull()) return;
        const QString answer = compute();
        // Checked again after compute(), so the callback runs only if the context still exists at
        // that point.
        if (hasContext && guard.isNull()) return;
        // An empty callback is allowed; the answer is then computed and discarded.
        if (done) done(answer);
    });
}

// --- process explanations ---------------------------------------------------------

void AIService::explainProcess(const QString& processName, QObject* context, Answer done) {
    // The process name is copied into the lambda, so the caller's string need not outlive the
    // delay.
    deliverLater(m_explainDelayMs, context, [this, processName] { return explainProcessNow(processName); },
                 std::move(done));
}

QString AIService::knownProcessText(const QString& key) {
    static const QHash<QString, QString> table = {
        {QStringLiteral("kernel_task"),
         QStringLiteral("This is macOS's core system process. High CPU usage here usually means the OS is managing "
                        "heat by throttling the CPU, not necessarily doing heavy work.")},
        {QStringLiteral("windowserver"),
         QStringLiteral("Manages everything you see on the screen. High usage is common when using multiple monitors "
                        "or heavy UI animations.")},
        {QStringLiteral("mdnsresponder"),
         QStringLiteral("Handles Bonjour networking, discovering devices on your local network.")},
        {QStringLiteral("trustd"),
         QStringLiteral("Evaluates security certificates. It ensures the apps and websites you connect to are "
                        "authentic.")},
        {QStringLiteral("syspolicyd"),
         QStringLiteral("System Policy Daemon. Checks app signatures and Gatekeeper rules.")},
        {QStringLiteral("nsurlsessiond"),
         QStringLiteral("Handles background downloading and uploading for apps and iCloud.")},
        {QStringLiteral("corespotlightd"), QStringLiteral("Indexes your files for Spotlight search.")},
        {QStringLiteral("docker"), QStringLiteral("Runs containerized applications.")},
        {QStringLiteral("xcode"), QStringLiteral("Apple's IDE. Compiling consumes significant CPU and RAM.")},
        {QStringLiteral("chrome"), QStringLiteral("A web browser known for using isolated processes per tab.")},
        {QStringLiteral("google chrome"), QStringLiteral("A web browser known for using isolated processes per tab.")},
    };
    // Unknown keys give an empty QString, which explainProcessNow treats as no entry. Keys must be
    // lower case, because the lookup uses the lower-cased name.
    return table.value(key);
}

QString AIService::explainProcessNow(const QString& processName) {
    // Lower-casing makes both the whatis query and the table lookup case-insensitive: "Docker"
    // finds the "docker" entry.
    const QString key = processName.toLower();

    // "--" keeps a name that starts with "-" from being read as an option.
    CommandRequest request;
    request.program = ToolPaths::shared().path(Tools::Whatis);
    request.arguments = {QStringLiteral("--"), key};
    request.timeoutMs = kWhatisTimeoutMs;
    const CommandResult result = CommandRunner::shared().run(request);
    // A program that cannot start is logged, then answered from the table like any other miss.
    // Output that timed out or is empty falls through to the table silently.
    if (!result.started) {
        consoleLine(QStringLiteral("whatis failed: ") + result.errorString);
    } else if (!result.timedOut && !result.standardOutput.isEmpty()) {
        // With a stateless decoder, hasError() reflects only this buffer, so any invalid UTF-8
        // rejects the whole output.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString output = decoder.decode(result.standardOutput);
        // Output containing "nothing appropriate" is treated as no answer.
        if (!decoder.hasError() && !output.contains(QStringLiteral("nothing appropriate")))
            return QStringLiteral("Local AI (via man pages): ") + output.trimmed();
    }

    const QString known = knownProcessText(key);
    if (!known.isEmpty()) return known;
    // The fallback quotes the name as given, not lower-cased.
    return QStringLiteral("This process is named '") + processName +
           QStringLiteral("'. It is likely a standard application or a background service.");
}

// --- health report --------------------------------------------------------------------

void AIService::generateHealthReport(double cpu, double temp, double memory, int battery, QObject* context,
                                     Answer done) {
    // The figures are captured by value, so later changes in the caller do not affect the report.
    deliverLater(m_healthReportDelayMs, context, [=] { return healthReportText(cpu, temp, memory, battery); },
                 std::move(done));
}

// The cpu figure is accepted but not used.
QString AIService::healthReportText(double /*cpu*/, double temp, double memory, int battery) {
    QString text = QStringLiteral("Based on local telemetry, your Mac is operating ");
    // The thresholds are strict: exactly 80 °C counts as normal, and so does exactly 80% memory.
    text += temp > 80.0 ? QStringLiteral("hotter than usual. ") : QStringLiteral("within normal thermal parameters. ");
    text += memory > 80.0 ? QStringLiteral("Memory pressure is high; consider closing unused browser tabs. ")
                          : QStringLiteral("Memory usage is optimal. ");
    // A battery level of 20 gives the plain level sentence; 19 and below give the low-battery
    // warning.
    if (battery > 19)
        text += QStringLiteral("Battery level is at ") + QString::number(battery) + QStringLiteral("%. ");
    else
        text += QStringLiteral("Battery is low (") + QString::number(battery) +
                QStringLiteral("%). Connect to power soon to avoid degradation of your active sessions.");
    text += QStringLiteral("\n\nLocal AI Recommendation: Keep ambient temperatures low to improve P-Core efficiency.");
    return text;
}

// --- chat ---------------------------------------------------------------------------

void AIService::chatWithSystem(const QString& query, SystemStatsProvider& stats, QObject* context, Answer done) {
    // A QPointer to the provider is captured, so the figures are read when the timer fires. If the
    // provider is gone by then, they keep Telemetry's defaults.
    QPointer<SystemStatsProvider> source(&stats);
    deliverLater(
        m_chatDelayMs, context,
        [query, source] {
            Telemetry figures;
            if (source) {
                figures.cpuUsage = source->cpuUsage();
                figures.memoryPressure = source->memoryPressure();
                figures.socTemperature = source->socTemperature();
                figures.batteryPercentage = source->batteryPercentage();
            }
            return chatAnswer(query, figures);
        },
        std::move(done));
}

AIService::ChatTopic AIService::chatTopic(const QString& query) {
    // Each topic matches a lemma from its list, or its first word as a substring of the
    // lower-cased query. So "hotter" or "batteries" match without relying on the lemmatizer.
    const QStringList lemmas = lemmatizer::lemmas(query);
    const QString lowered = query.toLower();
    auto any = [&](std::initializer_list<const char*> words) {
        for (const char* w : words)
            if (lemmas.contains(QLatin1String(w))) return true;
        return false;
    };
    // The order of these tests decides mixed queries: "battery is hot" is Thermal because that
    // test runs first.
    if (any({"hot", "temperature", "fan"}) || lowered.contains(QLatin1String("hot"))) return ChatTopic::Thermal;
    if (any({"battery", "power", "drain"}) || lowered.contains(QLatin1String("battery"))) return ChatTopic::Battery;
    if (any({"slow", "lag", "memory"}) || lowered.contains(QLatin1String("slow"))) return ChatTopic::Memory;
    if (any({"network", "privacy"}) || lowered.contains(QLatin1String("network"))) return ChatTopic::Network;
    return ChatTopic::General;
}

QString AIService::chatAnswer(const QString& query, const Telemetry& f) {
    switch (chatTopic(query)) {
    case ChatTopic::Thermal:
        // Strictly above 80.0 °C; exactly 80.0 takes the cool answer. fixed(1, …) prints 81.25 as
        // "81.2".
        if (f.socTemperature > 80.0)
            return QStringLiteral("Your SoC is currently running hot at ") + fixed(1, f.socTemperature) +
                   QStringLiteral("°C. The system is under heavy load. I recommend checking the CPU tab and freezing "
                                  "the top process.");
        return QStringLiteral("Your Mac is running cool at ") + fixed(1, f.socTemperature) +
               QStringLiteral("°C. There is no immediate risk of thermal throttling right now.");
    case ChatTopic::Battery:
        // 50 and above is reported as excellent; 49 and below as draining.
        if (f.batteryPercentage > 49)
            return QStringLiteral("Your battery health is excellent at ") + QString::number(f.batteryPercentage) +
                   QStringLiteral("%. No extreme drain detected at the moment.");
        return QStringLiteral("Your battery is at ") + QString::number(f.batteryPercentage) +
               QStringLiteral("%. You are draining power. Freezing inactive apps using the snowflake icon in the CPU "
                              "tab will significantly extend your remaining time.");
    case ChatTopic::Memory:
        // fixed(0, …) rounds to a whole percent with ties to even, so 76.5 prints as "76".
        if (f.memoryPressure > 75.0)
            return QStringLiteral("Memory pressure is high at ") + fixed(0, f.memoryPressure) +
                   QStringLiteral("%. Your system is likely swapping to disk, which causes lag. Try closing "
                                  "background apps or browser tabs.");
        return QStringLiteral("Memory pressure is low (") + fixed(0, f.memoryPressure) +
               QStringLiteral("%) and CPU is optimal. If you're experiencing lag, it might be an issue isolated to a "
                              "specific app.");
    case ChatTopic::Network:
        return QStringLiteral("I am currently monitoring your active network connections. Check the Network tab to "
                              "ensure no unwanted tracking domains are active.");
    case ChatTopic::General:
        break;
    }
    // The General topic leaves the switch and reaches this answer, which shows CPU to one decimal
    // and memory to none.
    return QStringLiteral("I am analyzing your system locally using Apple's Neural Engine APIs. Your CPU is at ") +
           fixed(1, f.cpuUsage) + QStringLiteral("% and Memory Pressure is ") + fixed(0, f.memoryPressure) +
           QStringLiteral("%. How else can I help?");
}

// --- thermal forecast -------------------------------------------------------------------

QString AIService::predictThermalState(double currentTemp, double cpuUsage) {
    // Both conditions must hold. At 90% CPU and 70 °C this test fails, and the next one returns
    // the rising message because it checks only CPU above 50.
    if (cpuUsage > 80.0 && currentTemp > 75.0)
        return QStringLiteral("Thermal throttling predicted in 4 minutes. Initiating preemptive fan curve.");
    if (cpuUsage > 50.0) return QStringLiteral("Temperature stable, but expected to rise. Monitoring closely.");
    return QStringLiteral("Thermals optimal. Passive cooling sufficient.");
}

}  // namespace vigil
