/*
 * Builds the final, unmasked frames a server sends: header picks the shortest length form and the
 * other builders put a payload behind it. Text payloads pass the cheap ASCII test or isUtf8; any
 * other goes through asUtf8, so each text frame and close reason holds valid UTF-8.
 */
#include "WebSocketFrame.h"

#include <QString>

#include <cstring>

namespace WebSocketFrame {

namespace {

// Bytes that are well-formed UTF-8 as they are; others with each bad sequence replaced.
QByteArray asUtf8(QByteArrayView payload)
{
    // Each malformed sequence becomes U+FFFD, so the re-encoded bytes are valid UTF-8.
    return QString::fromUtf8(payload).toUtf8();
}

bool isAscii(QByteArrayView bytes)
{
    // One byte of 0x80 or more sets the OR's high bit, so one branchless pass decides; an empty
    // view counts as ASCII.
    unsigned char any = 0;
    for (const char c : bytes)
        any |= static_cast<unsigned char>(c);
    return any < 0x80;
}

} // namespace

QByteArray header(quint8 opcode, quint64 length)
{
    char bytes[10];
    int size = 2;
    bytes[0] = char(0x80 | opcode);
    // Example: length 300 is past 125 but fits 16 bits, so a text frame's header is 0x81 0x7E 0x01
    // 0x2C; from 65536 on, 127 and eight big-endian bytes follow.
    if (length < 126) {
        bytes[1] = char(length);
    } else if (length <= 0xffff) {
        bytes[1] = char(126);
        bytes[2] = char(length >> 8);
        bytes[3] = char(length);
        size = 4;
    } else {
        bytes[1] = char(127);
        for (int i = 0; i < 8; ++i)
            bytes[2 + i] = char(length >> (8 * (7 - i)));
        size = 10;
    }
    return QByteArray(bytes, size);
}

QByteArray text(QByteArrayView payload)
{
    if (!isAscii(payload) && !isUtf8(payload)) {
        const QByteArray valid = asUtf8(payload);
        return header(Text, quint64(valid.size())) + valid;
    }
    const QByteArray head = header(Text, quint64(payload.size()));
    QByteArray frame(head.size() + payload.size(), Qt::Uninitialized);
    std::memcpy(frame.data(), head.constData(), size_t(head.size()));
    // An empty view may have no data pointer, and memcpy needs a valid one even for zero bytes.
    if (!payload.isEmpty())
        std::memcpy(frame.data() + head.size(), payload.constData(), size_t(payload.size()));
    return frame;
}

QList<QByteArray> textParts(const QList<QByteArray> &parts)
{
    QList<QByteArray> framed;
    framed.reserve(parts.size() * 2);
    for (const QByteArray &part : parts) {
        if (part.isEmpty())
            continue;
        if (part.size() < 64 || (!isAscii(part) && !isUtf8(part))) {
            framed << text(part); // small: one buffer is cheaper than two parts
            continue;
        }
        // The part is appended as its own QByteArray, so implicit sharing lets its bytes go out
        // without a copy.
        framed << header(Text, quint64(part.size())) << part;
    }
    return framed;
}

QByteArray close(quint16 code, QByteArrayView reason)
{
    QByteArray payload;
    payload += char(code >> 8);
    payload += char(code & 0xff);
    // The reason is cut to 120 bytes before replacement, which can lengthen it; past the 125 bytes
    // a control frame allows, only the code is kept.
    payload += asUtf8(reason.first(qMin<qsizetype>(reason.size(), 120)));
    if (payload.size() > 125)
        payload.truncate(2); // a cut in the middle of a character: no reason at all
    return header(Close, quint64(payload.size())) + payload;
}

QByteArray pong(QByteArrayView payload)
{
    return header(Pong, quint64(payload.size())) + payload.toByteArray();
}

bool isUtf8(QByteArrayView bytes)
{
    const auto *s = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int more = 0;
        unsigned char low = 0x80, high = 0xbf; // the second byte's range
        if (c >= 0xc2 && c <= 0xdf) {
            more = 1;
        } else if (c >= 0xe0 && c <= 0xef) {
            more = 2;
            if (c == 0xe0)
                low = 0xa0; // no overlong forms
            else if (c == 0xed)
                high = 0x9f; // no surrogates
        } else if (c >= 0xf0 && c <= 0xf4) {
            more = 3;
            if (c == 0xf0)
                low = 0x90;
            else if (c == 0xf4)
                high = 0x8f; // nothing past U+10FFFF
        } else {
            return false;
        }
        // Example: E2 82 ending the view gives 0 + 2 >= 2, a sequence cut short.
        if (i + more >= n)
            return false;
        if (s[i + 1] < low || s[i + 1] > high)
            return false;
        for (int k = 2; k <= more; ++k) {
            if ((s[i + k] & 0xc0) != 0x80)
                return false;
        }
        i += 1 + more;
    }
    return true;
}

} // namespace WebSocketFrame
