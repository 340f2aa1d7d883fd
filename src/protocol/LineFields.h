#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// The readers of a received message line's fields in standard C++ alone: the Protocol
// readers of the desktop wrap them, and the browser page's rasteriser runs them as they are.
// A position is 1-based and names the last character already consumed; a reader of a
// drawing line starts at 4, just after the code and before its blank.
namespace LineFields {

// Why GetNumber gave no value.
enum class ReadError
{
    None,
    Missing,
    OutOfRange
};

// The next field as raw text (possibly empty), a view into line. A blank ends the field with
// the position on it; a CR ends it and moves the position to the line's length.
std::string_view GetWord(std::string_view line, int &pos);

// The next field as a whole number, rounded to nearest with ties to even. A missing or empty
// field gives no value (Missing); so does a value beyond 32 bits (OutOfRange). A field that
// reads as -1 is the number -1 like any other.
std::optional<std::int32_t> GetNumber(std::string_view line, int &pos, ReadError *error = nullptr);

// The next `count` fields read at once when each is an optional minus and 1 to 9 digits, the
// form nearly every drawing line has: each but the last ended by a blank, the last by a
// blank, a CR or the end of the line. Then they are exactly what GetNumber would give, pos
// is left where it would leave it, and the result is true; otherwise the result is false and
// pos is unchanged (values may hold some fields): GetNumber then reads them one by one.
bool GetPlainNumbers(std::string_view line, int &pos, std::int32_t *values, int count);

// The leading number of a field: sign, digits, point, digits, exponent; tabs and LFs are
// skipped; a field that starts with no number is 0. A number beyond the range of a double is
// infinite, one too close to 0 for it is 0.
double LeadingNumber(std::string_view field);

} // namespace LineFields
