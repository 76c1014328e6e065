#pragma once
// Change rules for observable properties.
//
// Services expose Qt properties with one NOTIFY signal each. A setter calls
// vigil::assign(field, value) and emits its signal only when that returns true:
//  - comparable values (numbers, flags, texts, enums, sets, lists of numbers)
//    notify only when the new value differs from the stored one;
//  - a NaN double never equals itself, so assigning NaN always notifies;
//  - lists of records and in-place edits always notify: setters for those
//    store the value and emit unconditionally (use vigil::assignAlways).
#include <QList>
#include <QVector>
#include <cmath>
#include <type_traits>
#include <utility>

namespace vigil {

inline bool sameValue(double a, double b) {
    // NaN compares unequal to everything, itself included.
    return a == b;
}
inline bool sameValue(float a, float b) { return a == b; }

template <typename T>
bool sameValue(const T& a, const T& b) {
    return a == b;
}

inline bool sameValue(const QList<double>& a, const QList<double>& b) {
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (!(a[i] == b[i])) return false;  // NaN entries never compare equal
    return true;
}

// Stores value; returns true when observers must be notified.
template <typename T, typename U>
bool assign(T& field, U&& value) {
    if (sameValue(field, static_cast<const T&>(value))) {
        field = std::forward<U>(value);
        return false;
    }
    field = std::forward<U>(value);
    return true;
}

// Stores value; observers are always notified (records that cannot be compared).
template <typename T, typename U>
bool assignAlways(T& field, U&& value) {
    field = std::forward<U>(value);
    return true;
}

}  // namespace vigil

// Convenience for the common setter body:  VIGIL_SET(m_cpuUsage, v, cpuUsageChanged);
#define VIGIL_SET(field, value, signal) \
    do {                                \
        if (::vigil::assign(field, value)) emit signal(); \
    } while (0)
