#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The lines the load generator sends: genuine "110" segments that every drawing server draws.
// The colour of a data line carries its ordinal (mod 2^24), and its end points follow from the
// ordinal too, so every line of a run is distinct and a receiver can tell which one it got.
// Short lines are freehand steps of 3 x 2 pixels; long lines cross the whole canvas as the
// line tool draws them. A marker line has pen 2 and a random colour.
class BenchLine
{
public:
    static constexpr std::uint32_t kValueMask = 0xFFFFFF;
    static constexpr long kMarkerPen = 2;
    static constexpr std::size_t kMaxLen = 64;

    enum class Shape
    {
        Short,
        Long
    };
    struct Style
    {
        Shape shape = Shape::Short;
        long pen = 1;
    };

    // Writes data line `ordinal` into `out` (kMaxLen bytes at least) and returns its length,
    // CR LF included.
    static std::size_t composeData(char *out, std::uint64_t ordinal, const Style &style);
    static std::string composeMarker(std::uint32_t nonce);

    static bool hasCode(const char *line, std::size_t len, const char *code)
    {
        return len >= 4 && line[0] == code[0] && line[1] == code[1] && line[2] == code[2] &&
               line[3] == ' ';
    }
    // Reads the six integer fields of a "110" line into f; false when it is not one.
    static bool readSegment(const char *line, std::size_t len, long f[6]);
    // The count of a "300" line, or -1.
    static long readCount(const char *line, std::size_t len);
    // The line as printable text for a message: CR LF cut, at most 60 characters.
    static std::string printable(const char *line, std::size_t len);
};
