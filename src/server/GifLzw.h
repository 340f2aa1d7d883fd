#pragma once

#include <cstdint>
#include <vector>

// The LZW compression of a GIF image: colour indexes in, the code stream out as GIF wants it
// (a clear code first, variable-width codes of up to 12 bits packed from the low bit, a fresh
// table once it is full, the end code last), not yet cut into sub-blocks.
namespace GifLzw {

// `minCodeSize` is 2 to 8 and every index is below 1 << minCodeSize.
std::vector<std::uint8_t> encode(const std::vector<std::uint8_t> &indexes, int minCodeSize);

} // namespace GifLzw
