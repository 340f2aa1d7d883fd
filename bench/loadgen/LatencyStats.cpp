/*
 * Computes nearest-rank percentiles, the maximum and the mean over the microsecond samples,
 * sorting them in place only when needed.
 */
#include "LatencyStats.h"

#include <algorithm>
#include <cmath>

double LatencyStats::percentile(double p)
{
    if (samples_.empty())
        return 0;
    // Sorts again only when samples were added since the last sort, which is detected by a change
    // in size.
    if (!sorted_ || sortedSize_ != samples_.size()) {
        std::sort(samples_.begin(), samples_.end());
        sorted_ = true;
        sortedSize_ = samples_.size();
    }
    // The rank is 1-based. Example: p 50 over 10 samples gives rank 5, which is index 4.
    double rank = std::ceil(p / 100.0 * static_cast<double>(samples_.size()));
    std::size_t i = rank < 1 ? 0 : static_cast<std::size_t>(rank) - 1;
    return samples_[std::min(i, samples_.size() - 1)];
}

double LatencyStats::max()
{
    // Percentile 100 gives rank n, which is the last element after sorting.
    return percentile(100);
}

double LatencyStats::mean() const
{
    if (samples_.empty())
        return 0;
    double sum = 0;
    for (std::uint32_t s : samples_)
        sum += s;
    return sum / static_cast<double>(samples_.size());
}
