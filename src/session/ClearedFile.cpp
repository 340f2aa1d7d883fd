/*
 * Writes up to Kept PNGs as one sealed file, each preceded by its decimal length, and reads them
 * back strictly. decode checks the header and version and lets SealedText::open verify the seal.
 * It then takes, per picture, a length line, that many bytes and a newline. maxFileSize gives the
 * bound a reader can check before loading.
 */
#include "ClearedFile.h"

#include "SealedText.h"

namespace {

const QByteArray ClearedMagic = QByteArrayLiteral("QUIBBO-CLEARED 1\n");
const QByteArray ClearedMagicName = QByteArrayLiteral("QUIBBO-CLEARED ");

bool failCleared(QString *why, const QString &text)
{
    if (why)
        *why = text;
    return false;
}

} // namespace

namespace ClearedFile {

qint64 maxFileSize(qint64 pngBytes)
{
    // Each length has at most as many digits as the bound, then a newline; each PNG a newline.
    const qint64 lengthDigits = QByteArray::number(pngBytes).size();
    return ClearedMagic.size() + Kept * (lengthDigits + 1 + pngBytes + 1) + SealedText::SealLength;
}

QByteArray encode(const QList<QByteArray> &pngs)
{
    QByteArray body = ClearedMagic;
    for (const QByteArray &png : pngs) {
        // The length comes first, so the PNG bytes, which may hold newlines, are read by count
        // rather than by searching.
        body += QByteArray::number(png.size()) + '\n';
        body += png;
        body += '\n';
    }
    return SealedText::seal(body);
}

bool decode(const QByteArray &data, qint64 pngBytes, QList<QByteArray> *pngs, QString *why)
{
    if (!data.startsWith(ClearedMagicName))
        return failCleared(why, QStringLiteral("not a file of cleared pictures"));
    if (!data.startsWith(ClearedMagic))
        return failCleared(why, QStringLiteral("unknown version"));
    QByteArray body;
    if (!SealedText::open(data, &body, why))
        return false;
    QList<QByteArray> read;
    // The opened body still holds the header, so reading starts just after it.
    qsizetype at = ClearedMagic.size();
    while (at < body.size()) {
        // Checked before each picture, so the one past Kept is refused.
        if (read.size() == Kept)
            return failCleared(why, QStringLiteral("more than %1 pictures").arg(Kept));
        const qsizetype newline = body.indexOf('\n', at);
        // With no newline, indexOf gives -1, which is never above at, so the digits are empty and
        // the length is malformed.
        const QByteArray digits = newline > at ? body.mid(at, newline - at) : QByteArray();
        // Nine digits keep the value well inside qint64 before the pngBytes bound applies.
        bool ok = !digits.isEmpty() && digits.size() <= 9;
        for (char c : digits)
            ok = ok && c >= '0' && c <= '9';
        const qint64 length = ok ? digits.toLongLong() : -1;
        if (length < 1 || length > pngBytes)
            return failCleared(why, QStringLiteral("malformed picture length"));
        const qsizetype from = newline + 1;
        // The size test comes first, so body[from + length] is only read when it lies inside the
        // body.
        if (length + 1 > body.size() - from || body[from + length] != '\n')
            return failCleared(why, QStringLiteral("cut short"));
        read.append(body.mid(from, length));
        at = from + length + 1;
    }
    if (pngs)
        *pngs = read;
    return true;
}

} // namespace ClearedFile
