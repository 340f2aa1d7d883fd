#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The lines the load generator sends: genuine "110" segments that every server draws.
// A data line is a short freehand step inside the 480 x 270 canvas, pen 1, whose colour
// carries a 24-bit value (a sequence number or a send time in microseconds, both mod 2^24).
// A sync line has pen 2 and a random 24-bit colour that marks the start of a measurement.
class BenchLine
{
public:
    static constexpr std::uint32_t kValueMask = 0xFFFFFF;
    static constexpr long kDataPen = 1;
    static constexpr long kSyncPen = 2;
    static constexpr std::size_t kMaxLen = 64;

    // Writes the data line for step `seq` carrying `value` into `out` (kMaxLen bytes at
    // least) and returns its length, CR LF included.
    static std::size_t composeData(char *out, std::uint64_t seq, std::uint32_t value);
    static std::string composeSync(std::uint32_t nonce);

    static bool hasCode(const char *line, std::size_t len, const char *code)
    {
        return len >= 4 && line[0] == code[0] && line[1] == code[1] && line[2] == code[2] &&
               line[3] == ' ';
    }
    // Reads the six integer fields of a "110" line into f; false when it is not one.
    static bool readSegment(const char *line, std::size_t len, long f[6]);
    // The count of a "300" line, or -1.
    static long readCount(const char *line, std::size_t len);
};
