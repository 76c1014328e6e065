#pragma once
// Readers of the container tool's (and engine's) and lsof's output for the workspace scans.
// Pure functions: no child process, no file system.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace vigil::workspace {

// One line of `docker ps --format "{{.ID}}|{{.Names}}|{{.Ports}}"`.
struct ContainerLine {
    QString id;
    QString name;
    QString ports;
};

// The container lines of the output, in output order. Output that is not
// UTF-8 gives nothing; empty lines, lines with fewer than three "|"-separated
// parts and lines whose ID is not a container ID are skipped one by one.
QList<ContainerLine> parseContainerList(const QByteArray& output);

// The containers of the engine's `GET /containers/json` reply, in reply
// order, as the container tool prints them: the ID shortened to 12 digits,
// the names without their leading "/" joined by "," (link names left out)
// and the published ports as "IP:PUBLIC->PRIVATE/TYPE" or "PRIVATE/TYPE"
// joined by ", ". A reply that is not a JSON array gives nothing; entries
// without a container ID or a name are skipped one by one.
QList<ContainerLine> parseContainerJson(const QByteArray& reply);

// True for the IDs the container tool prints: 1 to 64 hexadecimal digits.
// Only such an ID is ever passed on to the tool as an argument.
bool isContainerId(const QString& id);

// The vector-database port for a container name, or none when the name names
// no vector database ("chroma" 8000, "qdrant" 6333, "milvus"/"weaviate" 8080;
// case-sensitive, tested in that order).
std::optional<qint64> vectorDatabasePort(const QString& containerName);

// One listening socket of `lsof -i -P -n`.
struct ListeningSocket {
    qint64 port = 0;
    QString command;  // the COMMAND column as printed
    qint32 pid = 0;
};

// The listening ports of the output, one per port (the line read last wins),
// ascending by port. Output that is not UTF-8 gives nothing; lines without
// "LISTEN", with fewer than 9 columns, a PID that is not a decimal 32-bit
// number or an unreadable port are skipped one by one.
QList<ListeningSocket> parseListeningPorts(const QByteArray& output);

// Lines of text split at CR, LF and the other line separators; empty lines dropped.
QStringList splitLines(const QString& text);

// Decodes strictly: none when the bytes are not valid UTF-8.
std::optional<QString> decodeUtf8(const QByteArray& bytes);

}  // namespace vigil::workspace
