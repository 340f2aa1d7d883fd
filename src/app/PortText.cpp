#include "app/PortText.h"

#include <cmath>

std::optional<int> PortValue(const QString &text)
{
    int i = 0;
    const int n = text.size();
    while (i < n && text.at(i) == QLatin1Char(' '))
        ++i;
    QString number;
    if (i < n && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-')))
        number.append(text.at(i++));
    // A lone sign or point never sets this, so "-" and "." give none.
    bool digits = false;
    while (i < n && text.at(i).isDigit() && text.at(i).unicode() < 128) {
        number.append(text.at(i++));
        digits = true;
    }
    if (i < n && text.at(i) == QLatin1Char('.')) {
        number.append(text.at(i++));
        while (i < n && text.at(i).isDigit() && text.at(i).unicode() < 128) {
            number.append(text.at(i++));
            digits = true;
        }
    }
    if (!digits)
        return std::nullopt; // no number reads as 0, which is no port
    bool ok = false;
    const double value = std::nearbyint(number.toDouble(&ok));
    if (!ok || !(value >= 1.0 && value <= 65535.0))
        return std::nullopt;
    return int(value);
}
