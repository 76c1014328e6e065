/*
 * Reads the model server's loaded-model reply strictly. readLoadedModels parses the JSON document,
 * walks the "models" array and hands each entry to readModel, which checks the required name and
 * size, fills the details with defaults and parses expires_at through readInternetDateTime. A
 * malformed entry rejects the whole reply. readInternetDateTime is a hand-written scanner built on
 * the digits and expect helpers, which advance the shared position only on success.
 */
#include "services/OllamaResponse.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QVariant>

namespace vigil::OllamaResponse {

namespace {

// A text member: missing or null gives none; any other type is unreadable.
bool optionalText(const QJsonObject& object, const QString& key, std::optional<QString>& out) {
    const QJsonValue v = object.value(key);
    if (v.isUndefined() || v.isNull()) return true;
    if (!v.isString()) return false;
    out = v.toString();
    return true;
}

// "size" must be a JSON integer that fits a signed 64-bit integer. The JSON
// reader keeps an integral number such as 4.0 or 4e3 as an integer, so those
// are accepted as 4 and 4000; a fraction (4.5) or a number beyond the 64-bit
// range is unreadable.
bool readSize(const QJsonValue& v, qint64& out) {
    if (!v.isDouble()) return false;
    if (v.toVariant().metaType().id() != QMetaType::LongLong) return false;
    out = v.toInteger();
    return true;
}

bool readModel(const QJsonValue& entry, LocalAIModel& model) {
    if (!entry.isObject()) return false;
    const QJsonObject o = entry.toObject();

    // A missing or non-string name rejects the entry, and size is likewise required.
    const QJsonValue name = o.value(QStringLiteral("name"));
    if (!name.isString()) return false;
    model.name = name.toString();

    if (!readSize(o.value(QStringLiteral("size")), model.size)) return false;

    std::optional<QString> parameterSize, quantization, format;
    const QJsonValue details = o.value(QStringLiteral("details"));
    // A details member is optional, but if present and not an object the entry is rejected. Absent
    // fields fall back to "Unknown" for parameter size and quantization and to "gguf" for format.
    if (!details.isUndefined() && !details.isNull()) {
        if (!details.isObject()) return false;
        const QJsonObject d = details.toObject();
        if (!optionalText(d, QStringLiteral("parameter_size"), parameterSize)) return false;
        if (!optionalText(d, QStringLiteral("quantization_level"), quantization)) return false;
        if (!optionalText(d, QStringLiteral("format"), format)) return false;
    }
    model.parameterSize = parameterSize.value_or(QStringLiteral("Unknown"));
    model.quantization = quantization.value_or(QStringLiteral("Unknown"));
    model.format = format.value_or(QStringLiteral("gguf"));

    std::optional<QString> expires;
    if (!optionalText(o, QStringLiteral("expires_at"), expires)) return false;
    // An expires_at that is present but not a valid date-time does not reject the model; expiresAt
    // simply gets the empty result.
    if (expires) model.expiresAt = readInternetDateTime(*expires);
    return true;
}

// Reads exactly n decimal digits at pos.
bool digits(const QString& s, qsizetype& pos, int n, int& out) {
    // Fails without moving pos when fewer than n characters remain or any of them is not an ASCII
    // digit.
    if (pos + n > s.size()) return false;
    out = 0;
    for (int i = 0; i < n; ++i) {
        const QChar c = s.at(pos + i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
        out = out * 10 + (c.unicode() - '0');
    }
    pos += n;
    return true;
}

bool expect(const QString& s, qsizetype& pos, char c) {
    if (pos >= s.size() || s.at(pos) != QLatin1Char(c)) return false;
    ++pos;
    return true;
}

}  // namespace

std::optional<QList<LocalAIModel>> readLoadedModels(const QByteArray& body) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;

    const QJsonValue models = doc.object().value(QStringLiteral("models"));
    QList<LocalAIModel> out;
    if (models.isUndefined() || models.isNull()) return out;
    if (!models.isArray()) return std::nullopt;
    for (const QJsonValue& entry : models.toArray()) {
        LocalAIModel model;
        // One unreadable entry makes the whole list unreadable, not just that model.
        if (!readModel(entry, model)) return std::nullopt;
        out.append(model);
    }
    return out;
}

std::optional<QDateTime> readInternetDateTime(const QString& text) {
    qsizetype pos = 0;
    int year, month, day, hour, minute, second;
    // Fixed layout YYYY-MM-DDTHH:MM:SS with an uppercase T. The ranges of these fields are checked
    // only after the whole text has been scanned.
    if (!digits(text, pos, 4, year) || !expect(text, pos, '-') || !digits(text, pos, 2, month) ||
        !expect(text, pos, '-') || !digits(text, pos, 2, day) || !expect(text, pos, 'T') ||
        !digits(text, pos, 2, hour) || !expect(text, pos, ':') || !digits(text, pos, 2, minute) ||
        !expect(text, pos, ':') || !digits(text, pos, 2, second))
        return std::nullopt;

    // Fractional seconds of any length; kept to the millisecond.
    int msec = 0;
    if (pos < text.size() && text.at(pos) == QLatin1Char('.')) {
        ++pos;
        int count = 0;
        while (pos < text.size() && text.at(pos) >= QLatin1Char('0') && text.at(pos) <= QLatin1Char('9')) {
            // Only the first three fraction digits count, and shorter fractions are scaled up
            // below: ".8" gives 8, then 800 ms; ".837123" gives 837 ms.
            if (count < 3) msec = msec * 10 + (text.at(pos).unicode() - '0');
            ++count;
            ++pos;
        }
        // A dot with no digit after it is refused.
        if (count == 0) return std::nullopt;
        for (int i = count; i < 3; ++i) msec *= 10;
    }

    int offsetSeconds = 0;
    if (pos < text.size() && text.at(pos) == QLatin1Char('Z')) {
        ++pos;
    } else if (pos < text.size() && (text.at(pos) == QLatin1Char('+') || text.at(pos) == QLatin1Char('-'))) {
        const int sign = text.at(pos) == QLatin1Char('-') ? -1 : 1;
        ++pos;
        int oh, om;
        if (!digits(text, pos, 2, oh) || !expect(text, pos, ':') || !digits(text, pos, 2, om)) return std::nullopt;
        if (oh > 23 || om > 59) return std::nullopt;
        // Example: "+02:00" gives 7200 seconds, so 14:38:31+02:00 becomes 12:38:31 UTC after toUTC
        // below.
        offsetSeconds = sign * (oh * 3600 + om * 60);
    } else {
        return std::nullopt;
    }
    // Any text after the zone is refused.
    if (pos != text.size()) return std::nullopt;

    const QDate date(year, month, day);
    // QDate rejects impossible days such as 2024-02-30, and second 60 is refused, so leap seconds
    // are not accepted.
    if (!date.isValid() || hour > 23 || minute > 59 || second > 59) return std::nullopt;
    const QTime time(hour, minute, second, msec);
    const QDateTime local(date, time, Qt::OffsetFromUTC, offsetSeconds);
    if (!local.isValid()) return std::nullopt;
    return local.toUTC();
}

}  // namespace vigil::OllamaResponse
