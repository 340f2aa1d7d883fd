/*
 * Appends a SHA-256 seal line to a body and checks it on reading: open takes the last SealLength
 * bytes as the seal, hashes everything before them, and gives back that prefix only when the
 * digests agree.
 */
#include "SealedText.h"

#include <QCryptographicHash>

namespace {

const QByteArray Label = QByteArrayLiteral("SHA256 ");

QByteArray sealDigest(QByteArrayView data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

} // namespace

namespace SealedText {

QByteArray seal(const QByteArray &body)
{
    return body + Label + sealDigest(body) + '\n';
}

bool open(const QByteArray &data, QByteArray *body, QString *why)
{
    const auto fail = [why](const char *text) {
        if (why)
            *why = QString::fromLatin1(text);
        return false;
    };
    if (data.size() < SealLength)
        return fail("cut short");
    const qsizetype end = data.size() - SealLength;
    const QByteArrayView trailer = QByteArrayView(data).sliced(end);
    // Anything shorter than the seal, or whose last 72 bytes are no seal line, counts as cut
    // short.
    if (!trailer.startsWith(Label) || !trailer.endsWith('\n'))
        return fail("cut short");
    if (trailer.sliced(Label.size(), 64) != sealDigest(QByteArrayView(data).first(end)))
        return fail("checksum mismatch");
    if (body)
        *body = data.left(end);
    return true;
}

} // namespace SealedText
