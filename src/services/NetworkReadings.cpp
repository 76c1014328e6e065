/*
 * Turns raw system readings into display values: the local IPv4 address from an interface list,
 * the open-files tool's connection table as records, that tool's arguments with the idle
 * placeholder row, and a pid typed for killing. Each function stands alone, keeps no state and
 * reports unreadable input as an empty optional.
 */
#include "services/NetworkReadings.h"

#include <QStringDecoder>
#include <limits>
#include <sys/socket.h>

namespace vigil {

QString chooseLocalIPv4(const std::optional<QList<InterfaceAddress>>& interfaces) {
    const QString fallback = QStringLiteral("127.0.0.1");
    if (!interfaces) return fallback;

    // First pass finds the name of the first up, non-loopback IPv4 interface with a Linux-style
    // prefix. It stays empty when none qualifies, and the second pass then matches only en0 and
    // en1.
    QString standIn;
    for (const InterfaceAddress& a : *interfaces) {
        if (a.family != AF_INET || !a.up || a.loopback) continue;
        if (a.name.startsWith(QLatin1String("en")) || a.name.startsWith(QLatin1String("eth")) ||
            a.name.startsWith(QLatin1String("wl"))) {
            standIn = a.name;
            break;
        }
    }

    std::optional<QString> result;
    for (const InterfaceAddress& a : *interfaces) {
        if (a.family == 0) continue;  // no address
        if (a.family != AF_INET) continue;
        if (a.name == QLatin1String("en0") || a.name == QLatin1String("en1") ||
            (!standIn.isEmpty() && a.name == standIn))
            result = a.numericHost;
    }
    return result.value_or(fallback);
}

std::optional<QList<ActiveConnection>> parseEstablishedConnections(const QByteArray& output) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(output);
    if (decoder.hasError()) return std::nullopt;

    QList<ActiveConnection> records;
    const QList<QStringView> lines = QStringView(text).split(QLatin1Char('\n'));
    // Row 0 is the header, so scanning starts at 1. It stops as soon as kMaxListedConnections
    // records are kept, even if rows remain.
    for (qsizetype i = 1; i < lines.size() && records.size() < kMaxListedConnections; ++i) {
        QList<QStringView> pieces;
        const QStringView line = lines[i];
        qsizetype start = -1;
        // Runs one past the end so that a piece reaching the end of the line is still flushed into
        // pieces.
        for (qsizetype j = 0; j <= line.size(); ++j) {
            const bool blank = j == line.size() || line[j] == QLatin1Char(' ') || line[j] == QLatin1Char('\t');
            if (blank) {
                if (start >= 0) pieces.append(line.mid(start, j - start));
                start = -1;
            } else if (start < 0) {
                start = j;
            }
        }
        if (pieces.size() < 9) continue;
        const QStringView name = pieces[8];
        if (name.contains(QLatin1String("127.0.0.1")) || name.contains(QLatin1String("::1"))) continue;
        records.append({name.toString(), QStringLiteral("ESTABLISHED"), pieces[0].toString(), pieces[1].toString()});
    }
    return records;
}

ActiveConnection idleConnectionPlaceholder() {
    return {QStringLiteral("No external connections"), QStringLiteral("IDLE"), QStringLiteral("System"),
            QStringLiteral("0")};
}

QStringList establishedConnectionsArguments() {
    return {QStringLiteral("-iTCP"), QStringLiteral("-nP"), QStringLiteral("-sTCP:ESTABLISHED")};
}

std::optional<qint32> parseKillablePid(const QString& text) {
    if (text.isEmpty()) return std::nullopt;
    qsizetype i = 0;
    bool negative = false;
    if (text[0] == QLatin1Char('+') || text[0] == QLatin1Char('-')) {
        negative = text[0] == QLatin1Char('-');
        i = 1;
    }
    if (i >= text.size()) return std::nullopt;
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
        value = value * 10 + (c.unicode() - '0');
        // Checked after each digit so a long digit string cannot overflow. The bound sits one
        // above the int32 maximum so the int32 minimum survives until the range check;
        // "2147483648" passes here, then fails below as too large.
        if (value > qint64(std::numeric_limits<qint32>::max()) + 1) return std::nullopt;
    }
    if (negative) value = -value;
    if (value > std::numeric_limits<qint32>::max() || value < std::numeric_limits<qint32>::min()) return std::nullopt;
    if (value < 1) return std::nullopt;
    return static_cast<qint32>(value);
}

}  // namespace vigil
