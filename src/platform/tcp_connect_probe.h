#pragma once
// A TCP connect probe of a local port: connects to 127.0.0.1 (and, when that
// is refused, to ::1) and closes again at once without sending anything.
//
// Every probe binds its own source address before connecting and records the
// source port for a few seconds, so a listener of this application can tell
// the probe's connections from real clients (isOwnProbeSource).
#include <chrono>
#include <cstdint>

struct sockaddr;

namespace vigil {

enum class ProbeOutcome {
    Connected,  // reached the connected state within the limit
    Refused,    // refused or failed at once on every address tried
    TimedOut,   // neither connected nor failed within the limit
    Invalid,    // port outside 1..65535: nothing was tried
};

// Blocks the calling thread for at most `limit`. Never call it on the GUI thread.
ProbeOutcome probeLocalPort(std::int64_t port,
                            std::chrono::milliseconds limit = std::chrono::milliseconds(300));

// True when addr (an accepted connection's peer) is the source of a connect
// probe made by this process in the last few seconds. Thread-safe; a match
// is consumed, so each probe connection is recognised once.
bool isOwnProbeSource(const sockaddr* addr);

}  // namespace vigil
