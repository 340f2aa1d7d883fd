#pragma once

#include <algorithm>

// A rectangle of whole pixels, both corners included; empty when left > right or
// top > bottom. The drawing kernel's own type, so that it builds without Qt.
struct PixelArea
{
    int left = 0;
    int top = 0;
    int right = -1;
    int bottom = -1;

    bool isEmpty() const { return left > right || top > bottom; }

    // The smallest area that holds both.
    PixelArea united(const PixelArea &other) const
    {
        if (other.isEmpty())
            return *this;
        if (isEmpty())
            return other;
        return {std::min(left, other.left), std::min(top, other.top), std::max(right, other.right),
                std::max(bottom, other.bottom)};
    }

    bool operator==(const PixelArea &other) const
    {
        return left == other.left && top == other.top && right == other.right &&
               bottom == other.bottom;
    }
    bool operator!=(const PixelArea &other) const { return !(*this == other); }
};
