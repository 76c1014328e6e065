#pragma once
// The system's random source, unseeded; tests replace it with a scripted one.
#include <memory>
#include <random>

namespace vigil {

class RandomSource {
public:
    virtual ~RandomSource() = default;
    // A double drawn uniformly from the closed range [low, high].
    virtual double uniform(double low, double high) = 0;
    // An integer drawn uniformly from the closed range [low, high].
    virtual long long uniformInt(long long low, long long high) = 0;

    // The process-wide source.
    static RandomSource& shared();
    // Replaces the process-wide source (tests). Passing nullptr restores the system source.
    static void setShared(std::unique_ptr<RandomSource> source);
};

class SystemRandomSource : public RandomSource {
public:
    SystemRandomSource();
    double uniform(double low, double high) override;
    long long uniformInt(long long low, long long high) override;

private:
    std::mt19937_64 m_engine;
};

}  // namespace vigil
