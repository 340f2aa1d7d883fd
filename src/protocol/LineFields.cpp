#include "protocol/LineFields.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#if !defined(__cpp_lib_to_chars)
#include <cerrno>
#include <cstdlib>
#endif

namespace LineFields {

namespace {

// Scans one field from pos + 1 on; the caller has checked nothing. Returns the field's
// first index and length inside line (the field never holds a blank or a CR).
void scanField(std::string_view line, int &pos, int &start, int &length)
{
    const int size = int(line.size());
    start = pos; // 0-based index of the character after pos
    length = 0;
    while (true) {
        ++pos;
        if (pos > size)
            return;
        const char c = line[std::size_t(pos - 1)];
        if (c == ' ')
            return;
        if (c == '\r') {
            pos = size;
            return;
        }
        ++length;
    }
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Whether the decimal number [begin, end) (digits, point, digits, exponent; no sign), which
// a double cannot hold, is too large rather than too small: the power of ten of its first
// significant digit plus its exponent tells, as the number is far beyond either bound.
bool tooLarge(const char *begin, const char *end)
{
    long long power = 0;
    bool significant = false;
    const char *p = begin;
    for (; p != end && isDigit(*p); ++p) {
        if (significant)
            ++power;
        else if (*p != '0')
            significant = true;
    }
    if (p != end && *p == '.') {
        for (++p; p != end && isDigit(*p); ++p) {
            if (significant)
                break;
            --power;
            significant = *p != '0';
        }
        while (p != end && isDigit(*p))
            ++p;
    }
    long long exponent = 0;
    if (p != end && (*p == 'e' || *p == 'E')) {
        ++p;
        const bool negative = p != end && *p == '-';
        if (p != end && (*p == '+' || *p == '-'))
            ++p;
        // Far more than a double's range is as good as any larger exponent.
        for (; p != end && isDigit(*p); ++p)
            exponent = std::min(exponent * 10 + (*p - '0'), 1000000000LL);
        if (negative)
            exponent = -exponent;
    }
    return power + exponent > 0;
}

// The value of the decimal number [begin, end) (digits, point, digits, exponent; no sign),
// correctly rounded; infinite when too large for a double, 0 when too small.
double decimalValue(const char *begin, const char *end)
{
    double value = 0.0;
#if defined(__cpp_lib_to_chars)
    // from_chars ignores the locale, unlike strtod.
    const auto result = std::from_chars(begin, end, value, std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range)
        return tooLarge(begin, end) ? std::numeric_limits<double>::infinity() : 0.0;
#else
    // A C++ library without from_chars for doubles (emscripten's): its C library reads the
    // point whatever the locale, and strtod rounds correctly as from_chars does.
    const std::string text(begin, end);
    errno = 0;
    value = std::strtod(text.c_str(), nullptr);
    if (errno == ERANGE && (value == 0.0 || std::isinf(value)))
        return tooLarge(begin, end) ? std::numeric_limits<double>::infinity() : 0.0;
#endif
    return value;
}

// The number at the start of [begin, end): an optional sign, digits with an optional point
// and fraction, an optional exponent; 0 when there are no digits.
double leadingNumber(const char *begin, const char *end)
{
    const char *p = begin;
    bool negative = false;
    if (p != end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    const char *mantissa = p;
    bool digits = false;
    // Whole numbers of up to 15 digits are exact in a double: the common case needs no
    // general conversion.
    long long whole = 0;
    while (p != end && isDigit(*p)) {
        if (p - mantissa < 15)
            whole = whole * 10 + (*p - '0');
        ++p;
        digits = true;
    }
    const bool plainWhole = p - mantissa <= 15;
    bool fraction = false;
    if (p != end && *p == '.') {
        fraction = true;
        ++p;
        while (p != end && isDigit(*p)) {
            ++p;
            digits = true;
        }
    }
    if (!digits)
        return 0.0;
    const char *numberEnd = p;
    if (p != end && (*p == 'e' || *p == 'E')) {
        const char *q = p + 1;
        if (q != end && (*q == '+' || *q == '-'))
            ++q;
        if (q != end && isDigit(*q)) {
            while (q != end && isDigit(*q))
                ++q;
            numberEnd = q;
        }
    }
    if (plainWhole && !fraction && numberEnd == p) {
        const double value = double(whole);
        return negative ? -value : value;
    }
    const double value = decimalValue(mantissa, numberEnd);
    return negative ? -value : value;
}

// An optional minus and 1 to 9 digits, nothing else: always inside the 32-bit range.
std::optional<std::int32_t> plainWhole(const char *p, const char *end)
{
    const bool negative = p != end && *p == '-';
    if (negative)
        ++p;
    if (p == end || end - p > 9)
        return std::nullopt;
    std::int32_t value = 0;
    for (; p != end; ++p) {
        if (!isDigit(*p))
            return std::nullopt;
        value = value * 10 + (*p - '0');
    }
    return negative ? -value : value;
}

} // namespace

std::string_view GetWord(std::string_view line, int &pos)
{
    int start = 0;
    int length = 0;
    scanField(line, pos, start, length);
    if (length == 0)
        return {};
    return line.substr(std::size_t(start), std::size_t(length));
}

std::optional<std::int32_t> GetNumber(std::string_view line, int &pos, ReadError *error)
{
    auto fail = [error](ReadError why) -> std::optional<std::int32_t> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    if (pos >= int(line.size()))
        return fail(ReadError::Missing);
    int start = 0;
    int length = 0;
    scanField(line, pos, start, length);
    if (length == 0)
        return fail(ReadError::Missing);

    // Most fields are plain whole numbers that fit: they need no general reading.
    const char *field = line.data() + start;
    if (const std::optional<std::int32_t> whole = plainWhole(field, field + length)) {
        if (error)
            *error = ReadError::None;
        return whole;
    }

    // Ties go to the even neighbour, as the default rounding mode does.
    const double value =
        std::nearbyint(LeadingNumber(std::string_view(field, std::size_t(length))));
    if (!(value >= double(std::numeric_limits<std::int32_t>::min()) &&
          value <= double(std::numeric_limits<std::int32_t>::max())))
        return fail(ReadError::OutOfRange);
    if (error)
        *error = ReadError::None;
    return std::int32_t(value);
}

bool GetPlainNumbers(std::string_view line, int &pos, std::int32_t *values, int count)
{
    const char *const begin = line.data();
    const char *const end = begin + line.size();
    if (count < 1 || pos < 0 || std::size_t(pos) >= line.size())
        return false;
    const char *p = begin + pos;
    for (int field = 0; field < count; ++field) {
        if (p == end)
            return false;
        const bool negative = *p == '-';
        if (negative)
            ++p;
        const char *const digits = p;
        const char *const stop = end - p > 9 ? p + 9 : end;
        std::int32_t value = 0;
        for (unsigned digit = 0; p != stop && (digit = unsigned(*p - '0')) <= 9; ++p)
            value = value * 10 + std::int32_t(digit);
        if (p == digits)
            return false;
        const bool last = field == count - 1;
        if (p == end) {
            if (!last)
                return false;
        } else if (*p == '\r') {
            if (!last)
                return false;
        } else if (*p != ' ') {
            return false; // a tenth digit, or anything else
        }
        values[field] = negative ? -value : value;
        if (p != end)
            ++p;
    }
    // As GetNumber leaves it: after the blank, at the line's size after a CR, one beyond it
    // when the line ended the field.
    const char ender = p[-1];
    if (ender == '\r')
        pos = int(line.size());
    else if (ender == ' ')
        pos = int(p - begin);
    else
        pos = int(line.size()) + 1;
    return true;
}

double LeadingNumber(std::string_view field)
{
    // Tabs and LFs do not count: a line that ends in LF alone keeps it in its last field.
    // Fields almost never hold them, so only then is a cleaned copy made.
    const char *begin = field.data();
    const std::size_t size = field.size();
    if (size == 0 || (!std::memchr(begin, '\t', size) && !std::memchr(begin, '\n', size)))
        return leadingNumber(begin, begin + size);
    std::string text;
    text.reserve(size);
    for (char c : field) {
        if (c != '\t' && c != '\n')
            text += c;
    }
    return leadingNumber(text.data(), text.data() + text.size());
}

} // namespace LineFields
