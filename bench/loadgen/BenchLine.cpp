/*
 * Composes the benchmark's "110" data and marker lines and parses "110" and "300" lines back into
 * integers. composeData writes into a caller's buffer with to_chars and allocates nothing.
 * readSegment and readCount first check the three-character code with hasCode, then read
 * blank-separated decimals starting at byte 4. printable turns a received line into text fit for
 * an error message.
 */
#include "BenchLine.h"

#include <charconv>

namespace {

// Writes a blank and then v in decimal, and returns the position just past the last digit; 20
// bytes is the widest a uint64_t gets.
char *putNumber(char *p, std::uint64_t v)
{
    *p++ = ' ';
    return std::to_chars(p, p + 20, v).ptr;
}

// Reads one decimal integer starting at p (optional '-'), stopping at a blank, CR or LF.
const char *getNumber(const char *p, const char *end, long &value)
{
    auto r = std::from_chars(p, end, value);
    // Fails both on a format or range error and when no digit was consumed at all.
    if (r.ec != std::errc() || r.ptr == p)
        return nullptr;
    return r.ptr;
}

} // namespace

std::size_t BenchLine::composeData(char *out, std::uint64_t ordinal, const Style &style)
{
    std::uint64_t x1, y1, x2, y2;
    if (style.shape == Shape::Short) {
        // Walk the canvas in 3 x 2 pixel steps so every line draws a fresh short segment.
        x1 = ordinal % 477;
        y1 = (ordinal / 477) % 268;
        x2 = x1 + 3;
        y2 = y1 + 2;
    } else {
        // From the left edge to the right one, 481 to 551 pixels long.
        x1 = 0;
        // Example: ordinal 300 gives y1 = 300 % 271 = 29 and y2 = 270 - 29 = 241, so the line runs
        // from (0,29) to (480,241).
        y1 = ordinal % 271;
        x2 = 480;
        y2 = 270 - y1;
    }
    char *p = out;
    *p++ = '1';
    *p++ = '1';
    *p++ = '0';
    p = putNumber(p, x1);
    p = putNumber(p, y1);
    p = putNumber(p, x2);
    p = putNumber(p, y2);
    // The fifth field is the ordinal masked to 24 bits, so a receiver can read back which line it
    // got.
    p = putNumber(p, ordinal & kValueMask);
    p = putNumber(p, static_cast<std::uint64_t>(style.pen));
    *p++ = '\r';
    *p++ = '\n';
    return static_cast<std::size_t>(p - out);
}

std::string BenchLine::composeMarker(std::uint32_t nonce)
{
    // A marker has end points (0,0) to (1,1) and pen kMarkerPen; the option parser refuses pen 2
    // for data lines, so only the pen is needed to tell a marker apart.
    return "110 0 0 1 1 " + std::to_string(nonce & kValueMask) + " " + std::to_string(kMarkerPen) +
           "\r\n";
}

bool BenchLine::readSegment(const char *line, std::size_t len, long f[6])
{
    if (!hasCode(line, len, "110"))
        return false;
    const char *end = line + len;
    // hasCode already guaranteed len >= 4, so the first field starts just after the code and its
    // blank.
    const char *p = line + 4;
    for (int i = 0; i < 6; ++i) {
        p = getNumber(p, end, f[i]);
        if (!p)
            return false;
        // Only the first five fields need exactly one blank after them; after the sixth field,
        // anything (such as CR LF) may follow.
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
    // Only the single number after the code is read; any text after it is not checked.
    if (!getNumber(line + 4, line + len, v))
        return -1;
    return v;
}

std::string BenchLine::printable(const char *line, std::size_t len)
{
    std::string s;
    // The limit counts kept characters only, since CR and LF are skipped. Control bytes, quotes
    // and backslashes become '?' so the text can sit inside a quoted message.
    for (std::size_t i = 0; i < len && s.size() < 60; ++i) {
        char c = line[i];
        if (c == '\r' || c == '\n')
            continue;
        s += (static_cast<unsigned char>(c) < 0x20 || c == '"' || c == '\\') ? '?' : c;
    }
    return s;
}
