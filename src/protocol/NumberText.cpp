#include "protocol/NumberText.h"

namespace Protocol {

namespace {

QByteArray realText(double value, int digits)
{
    if (value == 0.0)
        return QByteArrayLiteral("0"); // also for -0
    // 'g' switches to exponent notation once the integer part needs more digits than the
    // precision; Qt's conversion ignores the locale, so the point is always '.'.
    QByteArray text = QByteArray::number(value, 'g', digits);
    const int e = text.indexOf('e');
    if (e >= 0)
        text[e] = 'E';
    return text;
}

} // namespace

QByteArray IntegerText(qint64 value)
{
    return QByteArray::number(value);
}

QByteArray SingleText(float value)
{
    return realText(double(value), 7);
}

QByteArray DoubleText(double value)
{
    return realText(value, 15);
}

} // namespace Protocol
