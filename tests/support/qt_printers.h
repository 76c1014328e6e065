/*
 * Each value is written through toStdString() inside double quotes, so a failed comparison shows
 * the text itself.
 */
#pragma once
// Readable gtest output for common Qt values.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QByteArray& b, std::ostream* os) { *os << '"' << b.toStdString() << '"'; }
inline void PrintTo(const QStringList& list, std::ostream* os) {
    *os << '{';
    // Only the first item lacks a leading comma, giving {"a", "b"}; an empty list prints {}.
    for (qsizetype i = 0; i < list.size(); ++i) *os << (i ? ", \"" : "\"") << list[i].toStdString() << '"';
    *os << '}';
}
