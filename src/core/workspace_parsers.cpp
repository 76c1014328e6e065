/*
 * Turns the container tool's output, the engine's JSON reply and lsof's output into plain records,
 * with no I/O. Text input is first decoded strictly as UTF-8, where any error gives an empty list,
 * and then split into nonempty lines. Each line or entry is then checked field by field and is
 * skipped on its own when a field fails. Both container paths pass IDs through isContainerId.
 */
#include "core/workspace_parsers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QMap>
#include <QStringDecoder>

namespace vigil::workspace {

namespace {
// LF, CR, vertical tab, form feed, NEL and the Unicode line and paragraph separators all end a
// line; a CRLF pair leaves an empty piece that splitLines drops.
bool isLineBreak(QChar c) {
    switch (c.unicode()) {
    case u'\n': case u'\r': case 0x0B: case 0x0C: case 0x85: case 0x2028: case 0x2029:
        return true;
    default:
        return false;
    }
}

// Accepts only ASCII 0-9, and empty is false, so a sign, a space or another script's digit never
// reaches the number conversion.
bool allDecimalDigits(QStringView s) {
    if (s.isEmpty()) return false;
    for (QChar c : s)
        if (c < u'0' || c > u'9') return false;
    return true;
}

// Splits at runs of spaces and tabs; the loop runs one past the end to close the last column.
// Example: "a  b\t" gives a and b.
QStringList splitColumns(const QString& line) {
    QStringList columns;
    qsizetype start = -1;
    for (qsizetype i = 0; i <= line.size(); ++i) {
        const bool blank = i == line.size() || line[i] == u' ' || line[i] == u'\t';
        if (blank) {
            if (start >= 0) columns.append(line.mid(start, i - start));
            start = -1;
        } else if (start < 0) {
            start = i;
        }
    }
    return columns;
}
}  // namespace

// Stateless: a sequence cut off at the end counts as an error instead of being held for a later
// call.
std::optional<QString> decodeUtf8(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) return std::nullopt;
    return text;
}

// Only nonempty pieces are kept, so "a\r\n\nb" gives a and b.
QStringList splitLines(const QString& text) {
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i == text.size() || isLineBreak(text[i])) {
            if (i > start) lines.append(text.mid(start, i - start));
            start = i + 1;
        }
    }
    return lines;
}

bool isContainerId(const QString& id) {
    if (id.isEmpty() || id.size() > 64) return false;
    for (QChar c : id) {
        const bool hex = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
        if (!hex) return false;
    }
    return true;
}

QList<ContainerLine> parseContainerList(const QByteArray& output) {
    QList<ContainerLine> result;
    const std::optional<QString> text = decodeUtf8(output);
    if (!text) return result;
    for (const QString& line : splitLines(*text)) {
        // Every '|' splits, so text after a third '|' is not part of the ports.
        const QStringList parts = line.split(QLatin1Char('|'));
        if (parts.size() < 3) continue;
        if (!isContainerId(parts[0])) continue;
        result.append(ContainerLine{parts[0], parts[1], parts[2]});
    }
    return result;
}

namespace {
// One published port as the container tool prints it.
QString portText(const QJsonObject& port) {
    // No numeric PrivatePort means no text; Type defaults to tcp and an IPv6 address is bracketed.
    // Example: IP "::", PublicPort 8080, PrivatePort 80 gives "[::]:8080->80/tcp".
    const QJsonValue privatePort = port.value(QStringLiteral("PrivatePort"));
    if (!privatePort.isDouble()) return {};
    const QString type = port.value(QStringLiteral("Type")).toString(QStringLiteral("tcp"));
    const QString inside = QString::number(privatePort.toInteger()) + QLatin1Char('/') + type;
    const QJsonValue publicPort = port.value(QStringLiteral("PublicPort"));
    if (!publicPort.isDouble()) return inside;
    QString ip = port.value(QStringLiteral("IP")).toString();
    if (ip.contains(QLatin1Char(':'))) ip = QLatin1Char('[') + ip + QLatin1Char(']');
    return ip + QLatin1Char(':') + QString::number(publicPort.toInteger()) + QStringLiteral("->") + inside;
}
}  // namespace

QList<ContainerLine> parseContainerJson(const QByteArray& reply) {
    QList<ContainerLine> result;
    const QJsonDocument document = QJsonDocument::fromJson(reply);
    if (!document.isArray()) return result;
    const QJsonArray containers = document.array();
    for (const QJsonValue& entry : containers) {
        if (!entry.isObject()) continue;
        const QJsonObject container = entry.toObject();
        // Shortened before the check: a 64-digit ID becomes its 12-digit form, a shorter one stays
        // whole, and a missing Id gives empty text and is skipped.
        const QString id = container.value(QStringLiteral("Id")).toString().left(12);
        if (!isContainerId(id)) continue;
        QStringList names;
        for (const QJsonValue& name : container.value(QStringLiteral("Names")).toArray()) {
            QString text = name.toString();
            if (text.startsWith(QLatin1Char('/'))) text.remove(0, 1);
            if (text.isEmpty() || text.contains(QLatin1Char('/'))) continue;  // a link's alias
            names.append(text);
        }
        if (names.isEmpty()) continue;
        QStringList ports;
        for (const QJsonValue& port : container.value(QStringLiteral("Ports")).toArray()) {
            const QString text = portText(port.toObject());
            if (!text.isEmpty()) ports.append(text);
        }
        result.append(ContainerLine{id, names.join(QLatin1Char(',')), ports.join(QStringLiteral(", "))});
    }
    return result;
}

// All three tests run before the order decides: a name holding both "chroma" and "qdrant" gets
// 8000.
std::optional<qint64> vectorDatabasePort(const QString& name) {
    const bool chroma = name.contains(QStringLiteral("chroma"));
    const bool qdrant = name.contains(QStringLiteral("qdrant"));
    const bool other = name.contains(QStringLiteral("milvus")) || name.contains(QStringLiteral("weaviate"));
    if (chroma) return 8000;
    if (qdrant) return 6333;
    if (other) return 8080;
    return std::nullopt;
}

QList<ListeningSocket> parseListeningPorts(const QByteArray& output) {
    const std::optional<QString> text = decodeUtf8(output);
    if (!text) return {};
    QMap<qint64, ListeningSocket> byPort;
    for (const QString& line : splitLines(*text)) {
        if (!line.contains(QStringLiteral("LISTEN"))) continue;
        const QStringList columns = splitColumns(line);
        // Column 0 is read as the command, column 1 as the PID and column 8 as address:port.
        if (columns.size() < 9) continue;
        if (!allDecimalDigits(columns[1])) continue;
        bool pidOk = false;
        // Catches digit strings beyond 32 bits, such as 3000000000, which pass the digit test.
        const qint32 pid = columns[1].toInt(&pidOk, 10);
        if (!pidOk) continue;
        const QString& address = columns[8];
        // The last colon splits, so "[::1]:5432" gives 5432, while "*:*" gives "*" and is skipped.
        const qsizetype colon = address.lastIndexOf(QLatin1Char(':'));
        if (colon < 0) continue;
        const QStringView portText = QStringView(address).mid(colon + 1);
        if (!allDecimalDigits(portText)) continue;
        bool portOk = false;
        const qint64 port = portText.toLongLong(&portOk, 10);
        if (!portOk) continue;
        // Keyed by port, so a later line for the same port replaces the earlier one and values()
        // comes out ascending by port.
        byPort.insert(port, ListeningSocket{port, columns[0], pid});
    }
    return byPort.values();
}

}  // namespace vigil::workspace
