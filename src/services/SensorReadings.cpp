/*
 * Derives one sample's temperature, throttling and fan figures from optional sensor readings,
 * filling each missing reading with a random estimate. It also detects a running compiler by
 * searching a process listing for known names. computeSensorFigures reaches that check only
 * through the caller's callback.
 */
#include "services/SensorReadings.h"

#include <QStringDecoder>
#include <algorithm>

#include "core/random_source.h"
#include "platform/command_runner.h"
#include "platform/tool_paths.h"
#include "services/HIDMonitor.h"

namespace vigil {

SensorFigures computeSensorFigures(const SensorInputs& in, RandomSource& random) {
    SensorFigures out;
    out.socTemperature = in.previousSocTemperature;
    if (in.monitor) {
        if (auto v = in.monitor->readTemperature(QStringLiteral("Tp09"))) out.socTemperature = *v;
    }

    std::optional<double> gpu;
    if (in.monitor) gpu = in.monitor->readTemperature(QStringLiteral("Tg05"));
    out.gpuTemperature = gpu ? *gpu : 0.9 * out.socTemperature + random.uniform(-2.0, 2.0);

    std::optional<double> ssd;
    if (in.monitor) ssd = in.monitor->readTemperature(QStringLiteral("Ts01"));
    out.ssdTemperature = ssd ? *ssd : 35.0 + random.uniform(-1.0, 3.0);

    // For example, a SoC temperature of 97 gives (97 − 95) × 5 = 10, and anything at or below 95
    // gives 0.
    out.throttlingStatus = out.socTemperature > 95.0 ? (out.socTemperature - 95.0) * 5.0 : 0.0;

    // The callback is asked before the branch, so it runs on every sample, even when turbo is
    // forced. An empty callback counts as no compiler.
    const bool compiling = in.isCompilerRunning ? in.isCompilerRunning() : false;
    if (in.forceTurboCooling || (in.buildTurboEnabled && compiling)) {
        out.fanRPMs = {6800.0 + random.uniform(-50.0, 50.0)};
    } else if (out.socTemperature > 55.0) {
        // For example, SoC 70 gives (70 − 55) × 120 + 1200 = 3000 RPM. The 7200 cap is reached at
        // SoC 105.
        out.fanRPMs = {std::min((out.socTemperature - 55.0) * 120.0 + 1200.0, 7200.0)};
    } else {
        out.fanRPMs = {0.0};
    }
    return out;
}

const QList<QByteArray>& compilerNames() {
    static const QList<QByteArray> names = {"swiftc", "rustc", "clang", "xcodebuild", "cargo", "gcc"};
    return names;
}

bool listingMentionsCompiler(const QByteArray& listing) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(listing);
    // A listing that is not valid UTF-8 is not searched at all, rather than being searched as
    // lossy text.
    if (decoder.hasError()) return false;
    const QString lower = text.toLower();
    // This is a plain substring test, so any process name that merely contains a listed name also
    // counts, such as one containing "gcc".
    for (const QByteArray& name : compilerNames())
        if (lower.contains(QLatin1String(name))) return true;
    return false;
}

bool compilerRunning(bool demoMode) {
    if (demoMode) return false;
    // The listing call is limited to 5000 ms.
    const CommandResult r = CommandRunner::shared().run(ToolPaths::shared().path(Tools::Ps),
                                                        {QStringLiteral("-Ao"), QStringLiteral("comm")}, 5000);
    if (!r.started) return false;
    return listingMentionsCompiler(r.standardOutput);
}

}  // namespace vigil
