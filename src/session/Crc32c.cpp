/*
 * Computes CRC-32C, starting from all ones and inverting the result. On x86-64 processors that
 * report SSE 4.2, of() uses the crc32 instructions. For long input it runs three independent runs
 * of Lane bytes and joins their checksums with shift tables. Otherwise, and always in portable(),
 * it folds eight bytes a step through eight lookup tables. Each table is built once, on first use,
 * as a function-local static.
 */
#include "Crc32c.h"

#include <array>
#include <cstring>

#if defined(__x86_64__)
#include <nmmintrin.h>
#endif

namespace Crc32c {

namespace {

using Tables = std::array<std::array<quint32, 256>, 8>;

// Table 0 is the byte-at-a-time table for the reflected polynomial. Table t gives what a byte
// contributes when t more zero bytes follow it, got by pushing table t-1's entry through one more
// byte.
Tables makeTables()
{
    Tables tables{};
    for (quint32 i = 0; i < 256; ++i) {
        quint32 crc = i;
        for (int bit = 0; bit < 8; ++bit)
            crc = crc & 1 ? (crc >> 1) ^ 0x82F63B78u : crc >> 1;
        tables[0][i] = crc;
    }
    for (quint32 i = 0; i < 256; ++i) {
        for (size_t t = 1; t < 8; ++t)
            tables[t][i] = (tables[t - 1][i] >> 8) ^ tables[0][tables[t - 1][i] & 0xff];
    }
    return tables;
}

quint32 byTables(quint32 crc, const unsigned char *p, qsizetype length)
{
    static const Tables table = makeTables();
    // The running checksum is XORed into the word's first four bytes. Those stand furthest from
    // the end of the eight, so they take tables 7 to 4, and the last four bytes take tables 3 to
    // 0.
    while (length >= 8) {
        quint64 word;
        std::memcpy(&word, p, 8);
        // Little-endian: the first byte in the low bits.
        const quint32 low = quint32(word) ^ crc;
        const quint32 high = quint32(word >> 32);
        crc = table[7][low & 0xff] ^ table[6][(low >> 8) & 0xff] ^ table[5][(low >> 16) & 0xff] ^
              table[4][low >> 24] ^ table[3][high & 0xff] ^ table[2][(high >> 8) & 0xff] ^
              table[1][(high >> 16) & 0xff] ^ table[0][high >> 24];
        p += 8;
        length -= 8;
    }
    // The remaining zero to seven bytes go one at a time.
    while (length-- > 0)
        crc = (crc >> 8) ^ table[0][(crc ^ *p++) & 0xff];
    return crc;
}

#if defined(__x86_64__)
// Three runs of Lane bytes at a time: each step's result is ready three cycles after it starts,
// but one can start every cycle, so three runs that do not wait on one another go about three
// times as fast. Their checksums are joined by tables that carry a checksum past Lane (or twice
// Lane) zero bytes, which is linear in it.
constexpr qsizetype Lane = 4096;

using Shift = std::array<std::array<quint32, 256>, 4>;

// bit[i] is what a register holding only bit i becomes after `zeros` zero bytes, fed eight at a
// time, so `zeros` has to be a multiple of eight, as Lane and twice Lane are. The step over zero
// data is linear, so table t maps byte t of a checksum to the XOR of the bit results for its set
// bits.
__attribute__((target("sse4.2"))) Shift makeShift(qsizetype zeros)
{
    std::array<quint32, 32> bit{};
    for (int i = 0; i < 32; ++i) {
        quint64 state = quint32(1) << i;
        for (qsizetype n = 0; n < zeros; n += 8)
            state = _mm_crc32_u64(state, 0);
        bit[size_t(i)] = quint32(state);
    }
    Shift shift{};
    for (size_t t = 0; t < 4; ++t) {
        for (size_t b = 0; b < 256; ++b) {
            quint32 value = 0;
            for (size_t i = 0; i < 8; ++i) {
                if (b >> i & 1)
                    value ^= bit[t * 8 + i];
            }
            shift[t][b] = value;
        }
    }
    return shift;
}

quint32 shifted(const Shift &shift, quint32 crc)
{
    return shift[0][crc & 0xff] ^ shift[1][(crc >> 8) & 0xff] ^ shift[2][(crc >> 16) & 0xff] ^
           shift[3][crc >> 24];
}

__attribute__((target("sse4.2"))) quint32 hardware(quint32 crc, const unsigned char *p,
                                                   qsizetype length)
{
    quint64 wide = crc;
    if (length >= 3 * Lane) {
        static const Shift once = makeShift(Lane);
        static const Shift twice = makeShift(2 * Lane);
        while (length >= 3 * Lane) {
            quint64 second = 0;
            quint64 third = 0;
            for (qsizetype i = 0; i < Lane; i += 8) {
                quint64 a;
                quint64 b;
                quint64 c;
                std::memcpy(&a, p + i, 8);
                std::memcpy(&b, p + Lane + i, 8);
                std::memcpy(&c, p + 2 * Lane + i, 8);
                wide = _mm_crc32_u64(wide, a);
                second = _mm_crc32_u64(second, b);
                third = _mm_crc32_u64(third, c);
            }
            // The first run is carried past the two later runs and the second past the third. The
            // second and third began at zero, so the XOR of the three equals one pass over all 3 *
            // Lane bytes.
            wide = shifted(twice, quint32(wide)) ^ shifted(once, quint32(second)) ^ quint32(third);
            p += 3 * Lane;
            length -= 3 * Lane;
        }
    }
    while (length >= 8) {
        quint64 word;
        std::memcpy(&word, p, 8);
        wide = _mm_crc32_u64(wide, word);
        p += 8;
        length -= 8;
    }
    // The instruction leaves the upper 32 bits zero, so the truncation loses nothing.
    crc = quint32(wide);
    while (length-- > 0)
        crc = _mm_crc32_u8(crc, *p++);
    return crc;
}

bool hasHardware()
{
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("sse4.2") != 0;
    }();
    return has;
}
#endif

} // namespace

quint32 of(const char *data, qsizetype length)
{
    const auto *p = reinterpret_cast<const unsigned char *>(data);
#if defined(__x86_64__)
    if (hasHardware())
        return ~hardware(0xFFFFFFFFu, p, length);
#endif
    return ~byTables(0xFFFFFFFFu, p, length);
}

quint32 portable(const char *data, qsizetype length)
{
    return ~byTables(0xFFFFFFFFu, reinterpret_cast<const unsigned char *>(data), length);
}

} // namespace Crc32c
