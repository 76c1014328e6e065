/*
 * Converts one SDK record to and from JSON. fromJson accepts an object only when all six keys have
 * the expected JSON types, the size is a whole number within a double's exact integer range and
 * the date parses. If any check fails, it returns no value rather than a partial record.
 */
#include "services/SDKVersionInfo.h"

#include <QJsonValue>
#include <cmath>

namespace vigil {

QJsonObject SDKVersionInfo::toJson() const {
    // sizeBytes is written as a double, since JSON numbers are doubles; lastAccessDate is written
    // in UTC with milliseconds, the form fromJson reads back.
    return QJsonObject{
        {QStringLiteral("manager"), manager},
        {QStringLiteral("name"), name},
        {QStringLiteral("version"), version},
        {QStringLiteral("path"), path},
        {QStringLiteral("sizeBytes"), static_cast<double>(sizeBytes)},
        {QStringLiteral("lastAccessDate"), lastAccessDate.toUTC().toString(Qt::ISODateWithMs)},
    };
}

std::optional<SDKVersionInfo> SDKVersionInfo::fromJson(const QJsonObject& object) {
    const QJsonValue manager = object.value(QStringLiteral("manager"));
    const QJsonValue name = object.value(QStringLiteral("name"));
    const QJsonValue version = object.value(QStringLiteral("version"));
    const QJsonValue path = object.value(QStringLiteral("path"));
    const QJsonValue size = object.value(QStringLiteral("sizeBytes"));
    const QJsonValue date = object.value(QStringLiteral("lastAccessDate"));
    if (!manager.isString() || !name.isString() || !version.isString() || !path.isString() || !size.isDouble() ||
        !date.isString())
        return std::nullopt;
    const double bytes = size.toDouble();
    // The negated <= also rejects NaN. 9.0e15 lies below 2^53, where every integer is exact, and
    // the round trip through qint64 rejects fractions: 1.5 becomes 1 and fails the comparison.
    if (!(std::abs(bytes) <= 9.0e15) || bytes != static_cast<double>(static_cast<qint64>(bytes)))
        return std::nullopt;
    // An unparsable or empty date string gives an invalid QDateTime and no record.
    const QDateTime when = QDateTime::fromString(date.toString(), Qt::ISODateWithMs);
    if (!when.isValid()) return std::nullopt;
    return SDKVersionInfo{manager.toString(), name.toString(), version.toString(), path.toString(),
                          static_cast<qint64>(bytes), when};
}

}  // namespace vigil
