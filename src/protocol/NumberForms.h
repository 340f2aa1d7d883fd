#pragma once

#include <cstdint>
#include <string>

// How numbers are written into message lines, in standard C++ alone: the desktop's
// Protocol::*Text wrap these, and the browser page's module runs them as they are. The forms
// are those of Qt's general ('g') notation, which the lines have always carried: ties round
// away from zero, and the system's locale never changes a character.
namespace NumberForms {

// Decimal digits, a leading '-' when negative.
std::string IntegerText(std::int64_t value);

// At most 7 significant digits, fixed notation, no trailing zeros or bare point; exponent
// notation (1.234568E+08, 1E-05) when the number's power of ten is below -4 or reaches the
// digits. 0 for either zero; inf, -inf and nan as such.
std::string SingleText(float value);

// As SingleText with at most 15 significant digits.
std::string DoubleText(double value);

// The general form of value with at most `digits` (1..17) significant digits.
std::string RealText(double value, int digits);

} // namespace NumberForms
