#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// One-way latency samples in microseconds and their order statistics.
class LatencyStats
{
public:
    void reserve(std::size_t n) { samples_.reserve(n); }
    void add(std::uint32_t us) { samples_.push_back(us); }
    std::size_t size() const { return samples_.size(); }
    // p in 0..100, nearest-rank; 0 when empty. Sorts on first use after an add.
    double percentile(double p);
    double max();
    double mean() const;

private:
    std::vector<std::uint32_t> samples_;
    bool sorted_ = false;
    std::size_t sortedSize_ = 0;
};
