#pragma once
// Value records of the local AI workspace: loaded models, the model server's
// state, vector-database containers, leaked IDE companions, listening ports and
// large cached model files.
//
// Every record built from the fixed sample tables carries isSample = true.
// Sample rows can outlive demo mode for one cycle (until the next scan replaces
// them), so every real action (signal, HTTP request, container command, file
// deletion) must skip a record whose isSample is set.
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
    bool isSample = false;               // from the demo table: never sent to the server

    QString id() const { return name; }
    double sizeInGB() const { return static_cast<double>(size) / 1024.0 / 1024.0 / 1024.0; }
    bool operator==(const LocalAIModel&) const = default;
};

// State of the local model server; the text is what the screens show.
enum class OllamaStatus { Offline, Idle, Active };

QString ollamaStatusText(OllamaStatus status);
// Exactly "Offline", "Idle" or "Active" (case-sensitive); anything else gives none.
std::optional<OllamaStatus> ollamaStatusFromText(const QString& text);

inline size_t qHash(OllamaStatus status, size_t seed = 0) noexcept {
    return ::qHash(static_cast<int>(status), seed);
}

namespace VectorDatabaseStatus {
inline const QString Running = QStringLiteral("Running");
inline const QString SuspendedByBatteryShield = QStringLiteral("Suspended (Battery Shield)");
}  // namespace VectorDatabaseStatus

struct VectorDatabaseInfo {
    QString name;         // container name, the identity
    qint64 port = 0;
    QString memoryUsage;  // display text, e.g. "128 MB"
    QString containerId;
    QString status = VectorDatabaseStatus::Running;
    bool isSample = false;

    QString id() const { return name; }
    bool operator==(const VectorDatabaseInfo&) const = default;
};

struct OrphanedCompanionInfo {
    QString name;
    qint32 pid = 0;
    QString memoryUsage;
    QString targetIDE;  // e.g. "Cursor (Closed)"
    bool isSample = false;

    QString id() const { return QString::number(pid); }
};

struct LocalPortInfo {
    qint64 port = 0;
    QString processName;
    qint32 pid = 0;
    bool isSample = false;

    QString id() const { return QString::number(port) + QLatin1Char('-') + QString::number(pid); }
};

struct ModelCacheFile {
    QString name;
    qint64 size = 0;  // bytes
    QString path;     // the identity
    QString type;     // "Ollama" or "HuggingFace"
    bool isSample = false;

    QString id() const { return path; }
    double sizeInGB() const { return static_cast<double>(size) / 1024.0 / 1024.0 / 1024.0; }
};

// The fixed sample tables of demo mode, in their display order; every entry is
// marked isSample. Model expiry times are counted from seededAt.
namespace SampleData {
QList<LocalAIModel> models(const QDateTime& seededAt);
QList<VectorDatabaseInfo> vectorDatabases();
QList<OrphanedCompanionInfo> companions();
QList<LocalPortInfo> ports();
QList<ModelCacheFile> modelFiles();
}  // namespace SampleData

}  // namespace vigil

Q_DECLARE_METATYPE(vigil::LocalAIModel)
Q_DECLARE_METATYPE(vigil::OllamaStatus)
Q_DECLARE_METATYPE(vigil::VectorDatabaseInfo)
Q_DECLARE_METATYPE(vigil::OrphanedCompanionInfo)
Q_DECLARE_METATYPE(vigil::LocalPortInfo)
Q_DECLARE_METATYPE(vigil::ModelCacheFile)
