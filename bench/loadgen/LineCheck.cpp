/*
 * Builds the failure message when a receiver's next line differs from the expected stream. It
 * parses both the expected line and the received line as "110" segments, then compares their pen
 * and colour fields to name the likely cause.
 */
#include "LineCheck.h"

#include "BenchLine.h"

std::string LineCheck::describe(std::size_t receiver, std::uint64_t expectedOrdinal,
                                const std::string &expectedLine, const char *line, std::size_t len)
{
    const std::string where = "receiver " + std::to_string(receiver) + ": ";
    const std::string got = " (got \"" + BenchLine::printable(line, len) + "\")";
    // lineAt returns an empty line past the end of the stream, so anything received there repeats
    // a line already seen.
    if (expectedLine.empty())
        return where + "a line after the end of the stream: a duplicate" + got;
    long f[6];
    long e[6];
    // The expected line is the end marker when it parses as a segment with pen kMarkerPen.
    const bool expectMarker = BenchLine::readSegment(expectedLine.data(), expectedLine.size(), e) &&
                              e[5] == BenchLine::kMarkerPen;
    const std::string want =
        expectMarker ? std::string("the end marker") : "ordinal " + std::to_string(expectedOrdinal);
    if (!BenchLine::readSegment(line, len, f))
        return where + "a line nobody sent where " + want + " was due" + got;
    if (f[5] == BenchLine::kMarkerPen)
        return where + "the marker came where " + want + " was due: lines were lost" + got;
    // Colours carry ordinals mod 2^24: the distance tells ahead from behind.
    const std::uint32_t have = static_cast<std::uint32_t>(f[4]) & BenchLine::kValueMask;
    const std::uint32_t due = static_cast<std::uint32_t>(expectedOrdinal) & BenchLine::kValueMask;
    // Forward distance modulo 2^24. Example: due 10 and have 13 gives 3, so lines were skipped;
    // due 10 and have 8 gives 16777214, more than half the range, so the line came from behind.
    const std::uint32_t ahead = (have - due) & BenchLine::kValueMask;
    if (expectMarker)
        return where + "a data line where the end marker was due: a duplicate" + got;
    // The colour matches the due ordinal, yet the bytes differed, so the line was changed in
    // transit.
    if (ahead == 0)
        return where + want + " arrived altered" + got;
    if (ahead < (BenchLine::kValueMask + 1) / 2)
        return where + want + " is missing, the line " + std::to_string(ahead) +
               " further on came in its place: a loss or a reordering" + got;
    return where + "an earlier line arrived again where " + want +
           " was due: a duplicate or a reordering" + got;
}
