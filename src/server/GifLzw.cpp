#include "GifLzw.h"

#include <algorithm>
#include <cstddef>

namespace GifLzw {

namespace {

class BitWriter
{
public:
    explicit BitWriter(std::vector<std::uint8_t> &out) : m_out(out) {}
    void put(int code, int size)
    {
        m_bits |= std::uint32_t(code) << m_count;
        m_count += size;
        while (m_count >= 8) {
            m_out.push_back(std::uint8_t(m_bits));
            m_bits >>= 8;
            m_count -= 8;
        }
    }
    void finish()
    {
        if (m_count > 0)
            m_out.push_back(std::uint8_t(m_bits));
        m_bits = 0;
        m_count = 0;
    }

private:
    std::vector<std::uint8_t> &m_out;
    std::uint32_t m_bits = 0;
    int m_count = 0;
};

constexpr int MaxCode = 4095;

} // namespace

std::vector<std::uint8_t> encode(const std::vector<std::uint8_t> &indexes, int minCodeSize)
{
    std::vector<std::uint8_t> out;
    BitWriter bits(out);
    const int clear = 1 << minCodeSize;
    const int end = clear + 1;
    // The table: for each code, the code that extends it by each index (0: none yet). A
    // fresh table is cleared only as far as it was filled.
    std::vector<std::uint16_t> next(std::size_t(MaxCode + 1) * std::size_t(clear), 0);
    int codeSize = minCodeSize + 1;
    int last = end; // the latest code given
    bits.put(clear, codeSize);
    if (indexes.empty()) {
        bits.put(end, codeSize);
        bits.finish();
        return out;
    }
    int current = indexes[0];
    for (std::size_t i = 1; i < indexes.size(); ++i) {
        const int index = indexes[i];
        std::uint16_t &extended =
            next[std::size_t(current) * std::size_t(clear) + std::size_t(index)];
        if (extended) {
            current = extended;
            continue;
        }
        bits.put(current, codeSize);
        extended = std::uint16_t(++last);
        // A reader adds the same code one code later and widens as its table reaches the
        // width's end: the next code is read with the wider size.
        if (last >= (1 << codeSize) && codeSize < 12)
            ++codeSize;
        if (last == MaxCode) {
            bits.put(clear, codeSize);
            std::fill(next.begin(), next.end(), 0);
            codeSize = minCodeSize + 1;
            last = end;
        }
        current = index;
    }
    bits.put(current, codeSize);
    // The reader adds one more code on reading that one, and may widen for the end code.
    if (last + 1 >= (1 << codeSize) && codeSize < 12)
        ++codeSize;
    bits.put(end, codeSize);
    bits.finish();
    return out;
}

} // namespace GifLzw
