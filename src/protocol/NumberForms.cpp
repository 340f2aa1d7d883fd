/*
 * Writes numbers for message lines without any locale. A real is expanded to its exact decimal
 * digits with a base-10^9 big integer, then passed through roundTo and dropTrailingZeros in that
 * order. RealText then lays the digits out in fixed or exponent notation. SingleText and
 * DoubleText only choose 7 or 15 digits.
 */
#include "protocol/NumberForms.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

namespace NumberForms {

namespace {

// A whole number in base 10^9 limbs, least significant first: enough to hold a double's
// exact value as decimal digits (at most 767 of them).
class Decimal
{
public:
    // The do-while leaves at least one limb even for 0, so digits() can always read back().
    explicit Decimal(std::uint64_t value)
    {
        do {
            m_limbs.push_back(std::uint32_t(value % Base));
            value /= Base;
        } while (value != 0);
    }

    // Multiplies by factor (at most 2^32) `times` times.
    void multiply(std::uint64_t factor, int times)
    {
        // A limb is below 10^9 and the factor at most 2^32, so each product plus carry fits 64
        // bits; a leftover carry adds limbs at the top.
        for (int i = 0; i < times; ++i) {
            std::uint64_t carry = 0;
            for (std::uint32_t &limb : m_limbs) {
                const std::uint64_t product = std::uint64_t(limb) * factor + carry;
                limb = std::uint32_t(product % Base);
                carry = product / Base;
            }
            while (carry != 0) {
                m_limbs.push_back(std::uint32_t(carry % Base));
                carry /= Base;
            }
        }
    }

    std::string digits() const
    {
        // Only the top limb is unpadded; limbs {5, 12} (least significant first) give
        // "12000000005".
        std::string text = std::to_string(m_limbs.back());
        for (std::size_t i = m_limbs.size() - 1; i-- > 0;) {
            const std::string limb = std::to_string(m_limbs[i]);
            text.append(9 - limb.size(), '0');
            text += limb;
        }
        return text;
    }

private:
    static constexpr std::uint64_t Base = 1000000000;
    std::vector<std::uint32_t> m_limbs;
};

// The exact decimal digits of a finite value above 0, and the power of ten of the first.
void exactDigits(double value, std::string &digits, int &power)
{
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    const int field = int(bits >> 52 & 0x7FF);
    std::uint64_t mantissa = bits & ((std::uint64_t(1) << 52) - 1);
    int exponent = -1074;
    // A subnormal (field 0) has no hidden bit and the smallest exponent.
    if (field != 0) {
        mantissa |= std::uint64_t(1) << 52;
        exponent = field - 1075;
    }
    // Shedding zero bits shortens the 5^k product: 0.5 becomes mantissa 1, exponent -1, then
    // digits "5" with power -1.
    while ((mantissa & 1) == 0 && exponent < 0) {
        mantissa >>= 1;
        ++exponent;
    }
    Decimal number(mantissa);
    if (exponent >= 0) {
        number.multiply(std::uint64_t(1) << 16, exponent / 16);
        number.multiply(std::uint64_t(1) << (exponent % 16), 1);
        digits = number.digits();
        power = int(digits.size()) - 1;
    } else {
        // m * 2^-k is m * 5^k / 10^k.
        const int k = -exponent;
        number.multiply(1220703125, k / 13); // 5^13
        number.multiply(5, k % 13);
        digits = number.digits();
        power = int(digits.size()) - 1 - k;
    }
}

// Keeps `count` significant digits, a half or more rounding up (away from zero).
void roundTo(std::string &digits, int &power, int count)
{
    if (int(digits.size()) <= count)
        return;
    // "1999" to 3 digits gives "200"; "999" to 2 carries past the front, giving "10" and one
    // higher power.
    const bool up = digits[std::size_t(count)] >= '5';
    digits.resize(std::size_t(count));
    if (!up)
        return;
    for (std::size_t i = digits.size(); i-- > 0;) {
        if (digits[i] != '9') {
            ++digits[i];
            return;
        }
        digits[i] = '0';
    }
    digits.insert(digits.begin(), '1');
    digits.pop_back();
    ++power;
}

void dropTrailingZeros(std::string &digits)
{
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
}

} // namespace

std::string IntegerText(std::int64_t value)
{
    // 24 bytes hold any int64 with its sign, so to_chars has room.
    char text[24];
    const std::to_chars_result end = std::to_chars(text, text + sizeof text, value);
    return std::string(text, end.ptr);
}

std::string SingleText(float value)
{
    return RealText(double(value), 7);
}

std::string DoubleText(double value)
{
    return RealText(value, 15);
}

std::string RealText(double value, int digits)
{
    if (std::isnan(value))
        return "nan";
    if (value == 0.0)
        return "0"; // also for -0
    std::string text = std::signbit(value) ? "-" : "";
    if (std::isinf(value))
        return text + "inf";
    std::string significant;
    int power = 0;
    exactDigits(std::fabs(value), significant, power);
    roundTo(significant, power, digits);
    dropTrailingZeros(significant);
    const int count = int(significant.size());
    // With 7 digits, 123456789 (power 8) becomes 1.234568E+08 and 0.00001 (power -5) becomes
    // 1E-05.
    if (power < -4 || power >= digits) {
        text += significant[0];
        if (count > 1)
            text += '.' + significant.substr(1);
        text += power < 0 ? "E-" : "E+";
        const std::string magnitude = std::to_string(power < 0 ? -power : power);
        if (magnitude.size() < 2)
            text += '0';
        return text + magnitude;
    }
    // 0.001234 has power -3: two zeros follow "0.".
    if (power < 0)
        return text + "0." + std::string(std::size_t(-power - 1), '0') + significant;
    // "12" with power 4 pads to 12000; "125" with power 1 splits to 12.5.
    if (count <= power + 1)
        return text + significant + std::string(std::size_t(power + 1 - count), '0');
    return text + significant.substr(0, std::size_t(power + 1)) + '.' +
           significant.substr(std::size_t(power + 1));
}

} // namespace NumberForms
