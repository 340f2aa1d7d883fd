/*
 * Copies text one UTF-16 unit at a time, writing C0 and C1 controls, DEL and backslash as escapes.
 */
#include "LogText.h"

namespace LogText {

QString escaped(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // Backslash is doubled so that escaped input cannot pass for an escape; U+001B, for
        // example, becomes \x1b.
        if (u < 0x20 || u == 0x7f || (u >= 0x80 && u <= 0x9f) || u == '\\')
            out += u == '\\' ? QStringLiteral("\\\\")
                             : QStringLiteral("\\x%1").arg(unsigned(u), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

} // namespace LogText
