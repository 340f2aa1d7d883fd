#pragma once

#include <cstdint>

// The sixteen colours of the palette boxes, shared by the desktop's palette and the
// browser page's, so that both offer the same values.
namespace Palette {

constexpr int Size = 16;

// The colour value (red in the low byte) of palette box 1..Size; 0 for any other index.
std::uint32_t Colour(int index);

} // namespace Palette
