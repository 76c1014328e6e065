#pragma once
// A fresh look at one process: does it hold a TCP socket listening on a port?
// Read from <procRoot>/<pid>/net/tcp and tcp6 (the process's own network
// namespace) and the socket links in <procRoot>/<pid>/fd, without a child.
#include <QString>

namespace vigil {

// False when the process is gone, its descriptors can't be read, or none of
// its sockets listens on port (IPv4 or IPv6).
bool processListensOnPort(qint32 pid, qint64 port, const QString& procRoot = QStringLiteral("/proc"));

}  // namespace vigil
