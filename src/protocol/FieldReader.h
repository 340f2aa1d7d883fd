#pragma once

#include "protocol/LineFields.h"

#include <QByteArray>
#include <QtGlobal>
#include <optional>

// Readers for the fields of a received message line: the QByteArray face of LineFields. A
// position is 1-based and names the last character already consumed; a reader of a drawing
// line starts at 4, just after the code and before its blank.
namespace Protocol {

// Why GetNumber gave no value.
using ReadError = LineFields::ReadError;

// The next field as raw text (possibly empty). A blank ends the field with the position on
// it; a CR ends it and moves the position to the line's length.
QByteArray GetWord(const QByteArray &line, int &pos);

// The next field as a whole number, rounded to nearest with ties to even. A missing or empty
// field gives no value (Missing); so does a value beyond 32 bits (OutOfRange). A field that
// reads as -1 is the number -1 like any other.
std::optional<qint32> GetNumber(const QByteArray &line, int &pos, ReadError *error = nullptr);

// The leading number of a field: sign, digits, point, digits, exponent; tabs and LFs are
// skipped; a field that starts with no number is 0. A number beyond the range of a double is
// infinite, one too close to 0 for it is 0.
double LeadingNumber(const QByteArray &field);

} // namespace Protocol
