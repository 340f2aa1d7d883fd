#pragma once

#include <QtGlobal>

// What drawing cost: the horizontal runs the rasterisers asked for (visible or clipped away)
// and the pixels written. Each run is a fixed amount of work, so together they bound the
// time a drawing call takes, whatever its numbers.
struct DrawWork
{
    qint64 spans = 0;
    qint64 pixels = 0;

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
