#pragma once
// One ICMP echo request without a child process: through an ICMP datagram
// socket where the system allows it to this user (net.ipv4.ping_group_range),
// else through a raw ICMP socket where this process may open one. Where
// neither can be opened, or the host is not an IPv4 address, the caller uses
// the ping tool instead.
#include <QString>

namespace vigil {

struct EchoResult {
    enum class Outcome {
        Reply,        // ms holds the round trip
        NoReply,      // sent (or refused by the network) but no reply in time
        Unavailable,  // no ICMP socket here: use the tool
    };
    Outcome outcome = Outcome::Unavailable;
    double ms = 0;  // rounded as the ping tool prints it ("time=0.045 ms", "time=12.3 ms")
};

namespace IcmpEcho {

// Sends one echo request to host (an IPv4 address) and waits at most
// timeoutMs for its reply.
EchoResult echo(const QString& host, int timeoutMs);

// A round trip in microseconds as the ping tool prints it: three decimals
// below 1 ms, two below 10 ms, one below 100 ms, whole milliseconds above.
double roundedAsTool(long long microseconds);

}  // namespace IcmpEcho

}  // namespace vigil
