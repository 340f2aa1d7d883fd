#pragma once

#include <QByteArray>
#include <QtGlobal>

// How numbers are written into message lines: the forms of NumberForms as bytes.
namespace Protocol {

// Decimal digits, a leading '-' when negative.
QByteArray IntegerText(qint64 value);

// At most 7 significant digits, fixed notation, no trailing zeros or bare point;
// exponent notation (1.234568E+08) only when the integer part needs more digits.
QByteArray SingleText(float value);

// As SingleText with at most 15 significant digits.
QByteArray DoubleText(double value);

} // namespace Protocol
