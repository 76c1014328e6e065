#pragma once
// Value records of the local AI workspace.
#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>
#include <optional>

namespace vigil {

struct LocalAIModel {
    QString name;                        // the server's tag, e.g. "llama3:8b"; the identity
    qint64 size = 0;                     // bytes
    QString parameterSize = QStringLiteral("Unknown");
    QString quantization = QStringLiteral("Unknown");
    QString format = QStringLiteral("gguf");
    std::optional<QDateTime> expiresAt;  // when the server will unload it

    QString id() const { return name; }
    double sizeInGB() const { return static_cast<double>(size) / 1024.0 / 1024.0 / 1024.0; }
    bool operator==(const LocalAIModel&) const = default;
};

}  // namespace vigil

Q_DECLARE_METATYPE(vigil::LocalAIModel)

// --- provisional (scanners branch): replaced by the full record set on merge ---
namespace vigil {
struct VectorDatabaseInfo {
    QString name;
    qint64 port = 0;
    QString memoryUsage;
    QString containerId;
    QString status;
    QString id() const { return name; }
};
struct OrphanedCompanionInfo {
    QString name;
    qint32 pid = 0;
    QString memoryUsage;
    QString targetIDE;
    QString id() const { return QString::number(pid); }
};
struct LocalPortInfo {
    qint64 port = 0;
    QString processName;
    qint32 pid = 0;
    QString id() const { return QString::number(port) + QLatin1Char('-') + QString::number(pid); }
};
struct ModelCacheFile {
    QString name;
    qint64 size = 0;
    QString path;
    QString type;
    QString id() const { return path; }
    double sizeInGB() const { return static_cast<double>(size) / 1024.0 / 1024.0 / 1024.0; }
};
}  // namespace vigil
