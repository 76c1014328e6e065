/*
 * Finds a temperature by matching sensor keys against the product names of thermal services, which
 * come from the shared source or from an injected one.
 */
#include "services/HIDMonitor.h"

#include "core/console_line.h"

namespace vigil {

HIDMonitor::HIDMonitor() : m_source(ThermalServiceSource::sharedPointer()) {}

HIDMonitor::HIDMonitor(std::shared_ptr<ThermalServiceSource> source) : m_source(std::move(source)) {}

const QStringList& HIDMonitor::alternateKeys() {
    static const QStringList keys = {QStringLiteral("Tp09"), QStringLiteral("Tp01"), QStringLiteral("Tg05"),
                                     QStringLiteral("Ta01")};
    return keys;
}

std::optional<double> HIDMonitor::readTemperature(const QString& key) const {
    // A missing source is treated like a source that found no services: one console line is logged
    // and nothing is returned.
    const auto services = m_source ? m_source->copyServices() : std::nullopt;
    if (!services) {
        consoleLine(QStringLiteral("HIDMonitor: No thermal services found."));
        return std::nullopt;
    }
    QStringList candidates;
    candidates.reserve(1 + alternateKeys().size());
    // The requested key is tried first. Matching is case-insensitive because both sides are
    // lower-cased.
    candidates.append(key.toLower());
    for (const QString& k : alternateKeys()) candidates.append(k.toLower());

    // Service order outranks key order: an earlier service matching only "tg05" answers before a
    // later one matching the requested key. A match reading 0 or nothing moves on to the next
    // candidate.
    for (const ThermalService& service : *services) {
        if (!service.product) continue;
        const QString name = service.product->toLower();
        for (const QString& candidate : candidates) {
            if (!name.contains(candidate)) continue;
            if (!service.readEvent) continue;
            const std::optional<double> value = service.readEvent();
            if (value && *value > 0) return value;
        }
    }
    return std::nullopt;
}

}  // namespace vigil
