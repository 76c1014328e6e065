#pragma once
// One installed language-runtime version found under a version manager.
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QString>
#include <optional>

namespace vigil {

struct SDKVersionInfo {
    QString manager;          // "nvm", "mise" or "asdf"
    QString name;             // the tool, e.g. "node", "python"
    QString version;          // the version folder's name, e.g. "v20.9.0"
    QString path;             // the version folder's path, no trailing "/"
    qint64 sizeBytes = 0;     // total size of the version folder
    QDateTime lastAccessDate; // the version folder's modification date

    // Identity in lists: manager-name-version.
    QString id() const { return manager + QLatin1Char('-') + name + QLatin1Char('-') + version; }
    double sizeInMB() const { return static_cast<double>(sizeBytes) / 1024.0 / 1024.0; }

    bool operator==(const SDKVersionInfo&) const = default;

    // Keyed form: the six field names; every key is required when reading.
    QJsonObject toJson() const;
    static std::optional<SDKVersionInfo> fromJson(const QJsonObject& object);
};

}  // namespace vigil

Q_DECLARE_METATYPE(vigil::SDKVersionInfo)
