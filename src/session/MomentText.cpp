#include "MomentText.h"

#include "ServerSettings.h"

#include <QDateTime>

namespace MomentText {

std::optional<qint64> parse(const QString &text, qint64 nowMs)
{
    if (text.size() >= 3 && text.size() <= 12 && text.startsWith(QLatin1Char('-'))) {
        const QChar unit = text.back();
        const int count = wholeNumberIn(text.mid(1, text.size() - 2), 0, 100000000);
        qint64 unitMs = 0;
        if (unit == QLatin1Char('s'))
            unitMs = 1000;
        else if (unit == QLatin1Char('m'))
            unitMs = 60 * 1000;
        else if (unit == QLatin1Char('h'))
            unitMs = 3600 * 1000;
        else if (unit == QLatin1Char('d'))
            unitMs = 24 * 3600 * 1000;
        if (count < 0 || unitMs == 0)
            return std::nullopt;
        return nowMs - count * unitMs;
    }
    // Digits and the separators of the form only: nothing Qt would also take (offsets,
    // names of days) is guessed at.
    if (text.size() < 19 || text.size() > 24)
        return std::nullopt;
    for (QChar c : text) {
        if (!(c.isDigit() || c == QLatin1Char('-') || c == QLatin1Char(':') ||
              c == QLatin1Char('T') || c == QLatin1Char('.') || c == QLatin1Char('Z')))
            return std::nullopt;
    }
    QString plain = text;
    if (plain.endsWith(QLatin1Char('Z')))
        plain.chop(1);
    QDateTime time = QDateTime::fromString(plain, Qt::ISODateWithMs);
    if (!time.isValid() || plain.size() < 19 || plain[10] != QLatin1Char('T'))
        return std::nullopt;
    time.setTimeSpec(Qt::UTC); // the same date and time, read as UTC
    return time.toMSecsSinceEpoch();
}

} // namespace MomentText
