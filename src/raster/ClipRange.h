#pragma once

#include <algorithm>

namespace Raster {

// The whole numbers first..last clipped to 0..size - 1, as ints (the bounds may be huge).
inline bool clipRange(double first, double last, int size, int &from, int &to)
{
    first = std::max(first, 0.0);
    last = std::min(last, double(size - 1));
    if (!(first <= last))
        return false;
    from = int(first);
    to = int(last);
    return true;
}

} // namespace Raster
