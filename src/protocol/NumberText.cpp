/*
 * Turns each NumberForms text into a QByteArray holding the same characters, so desktop message
 * lines carry exactly the standard-C++ forms.
 */
#include "protocol/NumberText.h"

#include "protocol/NumberForms.h"

#include <string>

namespace Protocol {

namespace {

QByteArray textBytes(const std::string &text)
{
    return QByteArray(text.data(), qsizetype(text.size()));
}

} // namespace

QByteArray IntegerText(qint64 value)
{
    return textBytes(NumberForms::IntegerText(value));
}

QByteArray SingleText(float value)
{
    return textBytes(NumberForms::SingleText(value));
}

QByteArray DoubleText(double value)
{
    return textBytes(NumberForms::DoubleText(value));
}

} // namespace Protocol
