#pragma once
// Local address choice, the established-connection list and the kill target.
#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

#include "platform/network_addresses.h"
#include "services/TelemetryRecords.h"

namespace vigil {


inline constexpr int kMaxListedConnections = 15;

// The local IPv4 address: among the interfaces named "en0" and "en1" — and,
// standing in for them on Linux, the first up, non-loopback interface named
// en*, eth* or wl* that has an IPv4 address — the last IPv4 entry in list
// order wins. "127.0.0.1" when there is no list or nothing matches.
QString chooseLocalIPv4(const std::optional<QList<InterfaceAddress>>& interfaces);

// Parses the open-files tool's table: header skipped, rows split at blanks
// and tabs, rows with fewer than 9 pieces or a loopback name ("127.0.0.1",
// "::1") skipped; at most 15 records. Nothing when the bytes are not UTF-8.
std::optional<QList<ActiveConnection>> parseEstablishedConnections(const QByteArray& output);

// The row shown when no connection qualifies.
ActiveConnection idleConnectionPlaceholder();

// The arguments of the open-files tool.
QStringList establishedConnectionsArguments();

// A pid text as a signed 32-bit decimal (optional sign, digits only); nothing
// when it is not such a number or below 1.
std::optional<qint32> parseKillablePid(const QString& text);

}  // namespace vigil
