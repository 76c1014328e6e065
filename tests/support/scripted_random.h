#pragma once
// A random source for tests: answers a fixed position within each range
// (0 = low end, 1 = high end), or queued values when given.
#include <deque>

#include "core/random_source.h"

namespace vigil::test {

class ScriptedRandom : public RandomSource {
public:
    explicit ScriptedRandom(double position = 0.5) : m_position(position) {}
    double uniform(double low, double high) override {
        lastLow = low;
        lastHigh = high;
        ++draws;
        if (!m_queue.empty()) {
            double v = m_queue.front();
            m_queue.pop_front();
            return v;
        }
        return low + (high - low) * m_position;
    }
    long long uniformInt(long long low, long long high) override {
        ++draws;
        if (!m_queue.empty()) {
            double v = m_queue.front();
            m_queue.pop_front();
            return static_cast<long long>(v);
        }
        return low + static_cast<long long>((high - low) * m_position);
    }
    void setPosition(double p) { m_position = p; }
    void enqueue(double v) { m_queue.push_back(v); }

    double lastLow = 0, lastHigh = 0;
    int draws = 0;

private:
    double m_position;
    std::deque<double> m_queue;
};

}  // namespace vigil::test
