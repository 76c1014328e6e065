#pragma once
// The temperature, throttling and fan figures of one telemetry sample.
#include <QByteArray>
#include <QList>
#include <functional>

namespace vigil {

class HIDMonitor;
class RandomSource;

struct SensorFigures {
    double socTemperature = 0;
    double gpuTemperature = 0;
    double ssdTemperature = 0;
    double throttlingStatus = 0;
    QList<double> fanRPMs{0.0};
};

struct SensorInputs {
    const HIDMonitor* monitor = nullptr;  // nullptr: no reader
    double previousSocTemperature = 0;
    bool forceTurboCooling = false;
    bool buildTurboEnabled = false;
    std::function<bool()> isCompilerRunning;  // asked on every sample
};

// SoC from "Tp09" (else kept), graphics from "Tg05" (else 0.9 × SoC ± 2),
// SSD from "Ts01" (else 35 − 1..+3), throttling above 95 °C, then the fan:
// turbo 6800 ± 50 when forced (or build turbo with a compiler running),
// else (SoC − 55) × 120 + 1200 capped at 7200 above 55 °C, else 0.
SensorFigures computeSensorFigures(const SensorInputs& in, RandomSource& random);

// The compiler names searched in the process list, in order.
const QList<QByteArray>& compilerNames();

// True when the lower-cased text of a process listing contains a compiler
// name anywhere; false when the bytes are not valid UTF-8.
bool listingMentionsCompiler(const QByteArray& listing);

// Runs the process-list tool ("ps -Ao comm") and searches its output; false
// in demo mode (nothing is run) or when the tool cannot run.
bool compilerRunning(bool demoMode);

}  // namespace vigil
