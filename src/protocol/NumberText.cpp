#include "protocol/NumberText.h"

#include "protocol/NumberForms.h"

#include <string>

namespace Protocol {

namespace {

QByteArray bytes(const std::string &text)
{
    return QByteArray(text.data(), qsizetype(text.size()));
}

} // namespace

QByteArray IntegerText(qint64 value)
{
    return bytes(NumberForms::IntegerText(value));
}

QByteArray SingleText(float value)
{
    return bytes(NumberForms::SingleText(value));
}

QByteArray DoubleText(double value)
{
    return bytes(NumberForms::DoubleText(value));
}

} // namespace Protocol
