#include "BenchLine.h"

#include <charconv>

namespace {

char *putNumber(char *p, std::uint64_t v)
{
    *p++ = ' ';
    return std::to_chars(p, p + 20, v).ptr;
}

// Reads one decimal integer starting at p (optional '-'), stopping at a blank, CR or LF.
const char *getNumber(const char *p, const char *end, long &value)
{
    auto r = std::from_chars(p, end, value);
    if (r.ec != std::errc() || r.ptr == p)
        return nullptr;
    return r.ptr;
}

} // namespace

std::size_t BenchLine::composeData(char *out, std::uint64_t seq, std::uint32_t value)
{
    // Walk the canvas in 3 x 2 pixel steps so every line draws a fresh short segment.
    std::uint64_t x1 = seq % 477;
    std::uint64_t y1 = (seq / 477) % 268;
    char *p = out;
    *p++ = '1';
    *p++ = '1';
    *p++ = '0';
    p = putNumber(p, x1);
    p = putNumber(p, y1);
    p = putNumber(p, x1 + 3);
    p = putNumber(p, y1 + 2);
    p = putNumber(p, value & kValueMask);
    p = putNumber(p, kDataPen);
    *p++ = '\r';
    *p++ = '\n';
    return static_cast<std::size_t>(p - out);
}

std::string BenchLine::composeSync(std::uint32_t nonce)
{
    return "110 0 0 1 1 " + std::to_string(nonce & kValueMask) + " " + std::to_string(kSyncPen) +
           "\r\n";
}

bool BenchLine::readSegment(const char *line, std::size_t len, long f[6])
{
    if (!hasCode(line, len, "110"))
        return false;
    const char *end = line + len;
    const char *p = line + 4;
    for (int i = 0; i < 6; ++i) {
        p = getNumber(p, end, f[i]);
        if (!p)
            return false;
        if (i < 5) {
            if (p >= end || *p != ' ')
                return false;
            ++p;
        }
    }
    return true;
}

long BenchLine::readCount(const char *line, std::size_t len)
{
    if (!hasCode(line, len, "300"))
        return -1;
    long v = -1;
    if (!getNumber(line + 4, line + len, v))
        return -1;
    return v;
}
