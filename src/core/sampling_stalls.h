#pragma once
// The longest time the GUI thread spent publishing one sample (telemetry,
// process table, ping), kept process-wide so that the stall log can report
// what sampling itself costs the GUI thread beside everything else.
#include <QElapsedTimer>
#include <atomic>

namespace vigil::SamplingStalls {

inline std::atomic<long long>& longestNs() {
    static std::atomic<long long> value{0};
    return value;
}

inline void note(long long ns) {
    long long seen = longestNs().load();
    while (ns > seen && !longestNs().compare_exchange_weak(seen, ns)) {
    }
}

// The longest stretch since the previous call, in milliseconds; starts afresh.
inline double takeLongestMs() { return double(longestNs().exchange(0)) / 1e6; }

// Notes the time from its creation to its end.
class Scope {
public:
    Scope() { m_timer.start(); }
    ~Scope() { note(m_timer.nsecsElapsed()); }

private:
    QElapsedTimer m_timer;
};

}  // namespace vigil::SamplingStalls
