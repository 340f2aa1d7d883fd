#include "protocol/FieldReader.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace Protocol {

namespace {

// Scans one field from pos + 1 on; the caller has checked nothing. Returns the field's
// first index and length inside line (the field never holds a blank or a CR).
void scanField(const QByteArray &line, int &pos, int &start, int &length)
{
    const int size = line.size();
    start = pos; // 0-based index of the character after pos
    length = 0;
    while (true) {
        ++pos;
        if (pos > size)
            return;
        const char c = line.at(pos - 1);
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
    qint64 whole = 0;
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

    // from_chars ignores the locale, unlike strtod.
    double value = 0.0;
    const auto result = std::from_chars(mantissa, numberEnd, value, std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range) {
        // Too large or too small to hold: the exponent's sign tells which.
        const char *e = mantissa;
        while (e != numberEnd && *e != 'e' && *e != 'E')
            ++e;
        const bool tiny = e != numberEnd && e + 1 != numberEnd && e[1] == '-';
        value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    }
    return negative ? -value : value;
}

// An optional minus and 1 to 9 digits, nothing else: always inside the 32-bit range.
std::optional<qint32> plainWhole(const char *p, const char *end)
{
    const bool negative = p != end && *p == '-';
    if (negative)
        ++p;
    if (p == end || end - p > 9)
        return std::nullopt;
    qint32 value = 0;
    for (; p != end; ++p) {
        if (!isDigit(*p))
            return std::nullopt;
        value = value * 10 + (*p - '0');
    }
    return negative ? -value : value;
}

} // namespace

QByteArray GetWord(const QByteArray &line, int &pos)
{
    int start = 0;
    int length = 0;
    scanField(line, pos, start, length);
    return line.mid(start, length);
}

std::optional<qint32> GetNumber(const QByteArray &line, int &pos, ReadError *error)
{
    auto fail = [error](ReadError why) -> std::optional<qint32> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    if (pos >= line.size())
        return fail(ReadError::Missing);
    int start = 0;
    int length = 0;
    scanField(line, pos, start, length);
    if (length == 0)
        return fail(ReadError::Missing);

    // Most fields are plain whole numbers that fit: they need no general reading.
    if (const std::optional<qint32> whole =
            plainWhole(line.constData() + start, line.constData() + start + length)) {
        if (error)
            *error = ReadError::None;
        return whole;
    }

    // Ties go to the even neighbour, as the default rounding mode does.
    const double value =
        std::nearbyint(LeadingNumber(QByteArray::fromRawData(line.constData() + start, length)));
    if (!(value >= double(std::numeric_limits<qint32>::min()) &&
          value <= double(std::numeric_limits<qint32>::max())))
        return fail(ReadError::OutOfRange);
    if (error)
        *error = ReadError::None;
    return qint32(value);
}

double LeadingNumber(const QByteArray &field)
{
    // Tabs and LFs do not count: a line that ends in LF alone keeps it in its last field.
    // Fields almost never hold them, so only then is a cleaned copy made.
    const char *begin = field.constData();
    const qsizetype size = field.size();
    if (!std::memchr(begin, '\t', size_t(size)) && !std::memchr(begin, '\n', size_t(size)))
        return leadingNumber(begin, begin + size);
    QByteArray text;
    text.reserve(size);
    for (char c : field) {
        if (c != '\t' && c != '\n')
            text.append(c);
    }
    return leadingNumber(text.constData(), text.constData() + text.size());
}

} // namespace Protocol
