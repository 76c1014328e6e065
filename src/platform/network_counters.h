#pragma once
// Interface byte counters summed over every interface (loopback included).
#include <QByteArray>
#include <QString>
#include <optional>

namespace vigil {

struct NetworkByteSums {
    quint64 up = 0;    // bytes sent
    quint64 down = 0;  // bytes received
    bool operator==(const NetworkByteSums&) const = default;
};

class NetworkCounterReader {
public:
    virtual ~NetworkCounterReader() = default;
    // nullopt when the interface list cannot be read.
    virtual std::optional<NetworkByteSums> readByteSums() = 0;
};

// Reads /proc/net/dev below `root`.
class ProcNetworkCounterReader : public NetworkCounterReader {
public:
    explicit ProcNetworkCounterReader(const QString& root = QStringLiteral("/"));
    std::optional<NetworkByteSums> readByteSums() override;

private:
    QByteArray m_path;
    QByteArray m_buffer;
};

}  // namespace vigil
