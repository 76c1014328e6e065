/*
 * Keeps the process-wide random source in a function-local slot, created on first use as a
 * SystemRandomSource seeded once from std::random_device. setShared swaps the source, and a null
 * one is rebuilt at the next shared() call. Both draws return low whenever low is not below high,
 * NaN included.
 */
#include "core/random_source.h"

#include <cmath>
#include <limits>

namespace vigil {

namespace {
std::unique_ptr<RandomSource>& sharedSlot() {
    static std::unique_ptr<RandomSource> slot;
    return slot;
}
}  // namespace

RandomSource& RandomSource::shared() {
    auto& slot = sharedSlot();
    if (!slot) slot = std::make_unique<SystemRandomSource>();
    return *slot;
}

void RandomSource::setShared(std::unique_ptr<RandomSource> source) { sharedSlot() = std::move(source); }

SystemRandomSource::SystemRandomSource() : m_engine(std::random_device{}()) {}

double SystemRandomSource::uniform(double low, double high) {
    if (!(low < high)) return low;
    // nextafter makes the upper bound reachable: the range is closed.
    std::uniform_real_distribution<double> dist(low, std::nextafter(high, std::numeric_limits<double>::max()));
    double v = dist(m_engine);
    // Clamps the rare draw that lands on the widened bound itself.
    return v > high ? high : v;
}

long long SystemRandomSource::uniformInt(long long low, long long high) {
    if (!(low < high)) return low;
    std::uniform_int_distribution<long long> dist(low, high);
    return dist(m_engine);
}

}  // namespace vigil
