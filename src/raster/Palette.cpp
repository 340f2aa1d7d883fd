#include "raster/Palette.h"

#include <array>
#include <cstddef>

namespace Palette {

namespace {

// Palette boxes 1..16 as colour values (red in the low byte).
constexpr std::array<std::uint32_t, Size> Colours = {
    16777215, // white
    0,        // black
    8421504,  // grey
    12632256, // light grey
    128,      // dark red
    255,      // red
    32896,    // olive
    65535,    // yellow
    32768,    // dark green
    65280,    // green
    8421376,  // teal
    16776960, // cyan
    8388608,  // navy
    16711680, // blue
    8388736,  // purple
    16711935, // magenta
};

} // namespace

std::uint32_t Colour(int index)
{
    if (index < 1 || index > Size)
        return 0;
    return Colours[std::size_t(index - 1)];
}

} // namespace Palette
