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
