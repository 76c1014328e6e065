// The application's model proxy as a program of its own, so the proxy
// benchmark can measure it like any other relay process (memory, descriptors).
//   proxy_bench_relay LISTEN_PORT UPSTREAM_PORT [TURN_BYTES [MAX_CONNECTIONS]]
// TURN_BYTES sets the bytes one connection moves before the others get their
// turn (to compare turn sizes side by side); without it, or 0, the built-in
// one. MAX_CONNECTIONS sets the connection cap (to press it with fewer
// connections); without it the built-in one.
// Prints "ready" on standard error once it accepts connections.
#include <QCoreApplication>
#include <QTimer>
#include <cstdio>

#include "services/LocalAPIProxyService.h"

namespace {
class Relay : public vigil::LocalAPIProxyService {
public:
    Relay() = default;
};
}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 3 || argc > 5) {
        std::fprintf(stderr, "usage: %s LISTEN_PORT UPSTREAM_PORT [TURN_BYTES [MAX_CONNECTIONS]]\n", argv[0]);
        return 2;
    }
    Relay relay;
    relay.setConsoleSink([](const QString&) {});
    if (argc >= 4) relay.setTurnBudget(std::atoi(argv[3]));
    if (argc >= 5) relay.setMaxConnections(std::atoi(argv[4]));
    relay.setUpstream(QStringLiteral("127.0.0.1"), static_cast<quint16>(std::atoi(argv[2])));
    QObject::connect(&relay, &vigil::LocalAPIProxyService::isRunningChanged, [&] {
        if (relay.isRunning()) std::fprintf(stderr, "ready\n");
    });
    relay.startProxy(static_cast<quint16>(std::atoi(argv[1])));
    return app.exec();
}
