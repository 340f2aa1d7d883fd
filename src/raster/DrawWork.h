#pragma once

#include <cstdint>

// What drawing cost: the horizontal runs the rasterisers asked for (visible or clipped away)
// and the pixels written. Each run is a fixed amount of work, so together they bound the
// time a drawing call takes, whatever its numbers.
struct DrawWork
{
    std::int64_t spans = 0;
    std::int64_t pixels = 0;

    DrawWork &operator+=(const DrawWork &other)
    {
        spans += other.spans;
        pixels += other.pixels;
        return *this;
    }
    DrawWork operator-(const DrawWork &other) const
    {
        return {spans - other.spans, pixels - other.pixels};
    }
};
