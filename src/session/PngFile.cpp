#include "session/PngFile.h"

#include <QtEndian>

#include <array>
#include <cstdlib>
#include <cstring>

namespace PngFile {

namespace {

const char Signature[] = "\x89PNG\r\n\x1a\n";
constexpr int SignatureSize = 8;
constexpr int HeaderSize = 13;

const std::array<quint32, 256> &crcTable()
{
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    return table;
}

void appendUint32(QByteArray &out, quint32 value)
{
    char bytes[4];
    qToBigEndian(value, bytes);
    out.append(bytes, 4);
}

quint32 readUint32(const char *p)
{
    return qFromBigEndian<quint32>(p);
}

void appendChunk(QByteArray &out, const char *type, const QByteArray &data)
{
    appendUint32(out, quint32(data.size()));
    const qsizetype start = out.size();
    out.append(type, 4);
    out.append(data);
    appendUint32(out, crc32(out.constData() + start, out.size() - start));
}

int paeth(int a, int b, int c)
{
    const int p = a + b - c;
    const int pa = std::abs(p - a);
    const int pb = std::abs(p - b);
    const int pc = std::abs(p - c);
    if (pa <= pb && pa <= pc)
        return a;
    return pb <= pc ? b : c;
}

bool fail(QString *why, const QString &text)
{
    if (why)
        *why = text;
    return false;
}

struct Header
{
    int width = 0;
    int height = 0;
    int channels = 0;
};

// The header chunk right after the signature, with its CRC checked.
bool readHeader(const QByteArray &data, Header *header, QString *why)
{
    if (data.size() < SignatureSize + 8 + HeaderSize + 4 ||
        std::memcmp(data.constData(), Signature, SignatureSize) != 0)
        return fail(why, QStringLiteral("not a PNG file"));
    const char *p = data.constData() + SignatureSize;
    if (readUint32(p) != HeaderSize || std::memcmp(p + 4, "IHDR", 4) != 0)
        return fail(why, QStringLiteral("no PNG header"));
    if (crc32(p + 4, 4 + HeaderSize) != readUint32(p + 8 + HeaderSize))
        return fail(why, QStringLiteral("bad CRC in the header"));
    const char *h = p + 8;
    const quint32 width = readUint32(h);
    const quint32 height = readUint32(h + 4);
    const int depth = quint8(h[8]);
    const int colourType = quint8(h[9]);
    if (width == 0 || height == 0 || width > 0x7fffffffu || height > 0x7fffffffu)
        return fail(why, QStringLiteral("empty or oversized PNG picture"));
    if (depth != 8 || (colourType != 2 && colourType != 6))
        return fail(why, QStringLiteral("not 8-bit truecolour PNG"));
    if (h[10] != 0 || h[11] != 0)
        return fail(why, QStringLiteral("unknown PNG compression or filter method"));
    if (h[12] != 0)
        return fail(why, QStringLiteral("interlaced PNG"));
    header->width = int(width);
    header->height = int(height);
    header->channels = colourType == 6 ? 4 : 3;
    return true;
}

// Undoes the row filters in place; raw holds height rows of a filter byte and rowBytes.
bool unfilter(QByteArray &raw, int height, int rowBytes, int channels, QString *why)
{
    uchar *data = reinterpret_cast<uchar *>(raw.data());
    const uchar *previous = nullptr;
    for (int y = 0; y < height; ++y) {
        uchar *row = data + qsizetype(y) * (rowBytes + 1);
        const int filter = row[0];
        uchar *line = row + 1;
        for (int i = 0; i < rowBytes; ++i) {
            const int left = i >= channels ? line[i - channels] : 0;
            const int up = previous ? previous[i] : 0;
            const int upLeft = previous && i >= channels ? previous[i - channels] : 0;
            int add = 0;
            switch (filter) {
            case 0:
                break;
            case 1:
                add = left;
                break;
            case 2:
                add = up;
                break;
            case 3:
                add = (left + up) / 2;
                break;
            case 4:
                add = paeth(left, up, upLeft);
                break;
            default:
                return fail(why, QStringLiteral("unknown PNG row filter %1").arg(filter));
            }
            line[i] = uchar(line[i] + add);
        }
        previous = line;
    }
    return true;
}

} // namespace

quint32 crc32(const char *data, qsizetype length, quint32 crc)
{
    const auto &table = crcTable();
    crc = ~crc;
    for (qsizetype i = 0; i < length; ++i)
        crc = table[(crc ^ quint8(data[i])) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

QByteArray encode(const Picture &picture)
{
    const int width = picture.width();
    const int height = picture.height();
    QByteArray header;
    appendUint32(header, quint32(width));
    appendUint32(header, quint32(height));
    header.append(char(8));    // bit depth
    header.append(char(2));    // truecolour
    header.append(3, char(0)); // deflate, adaptive filters, no interlace

    // Every row unfiltered: the picture is mostly runs of one colour, which deflate
    // packs well enough as they are.
    QByteArray raw;
    raw.reserve(qsizetype(height) * (qsizetype(width) * 3 + 1));
    for (int y = 0; y < height; ++y) {
        raw.append(char(0));
        const quint32 *row = picture.constScanLine(y);
        for (int x = 0; x < width; ++x) {
            raw.append(char(row[x] >> 16 & 0xFF));
            raw.append(char(row[x] >> 8 & 0xFF));
            raw.append(char(row[x] & 0xFF));
        }
    }
    // qCompress puts the uncompressed size in front of a zlib stream; PNG wants the stream.
    const QByteArray compressed = qCompress(raw, 9).mid(4);

    QByteArray out(Signature, SignatureSize);
    appendChunk(out, "IHDR", header);
    appendChunk(out, "IDAT", compressed);
    appendChunk(out, "IEND", QByteArray());
    return out;
}

bool size(const QByteArray &data, int *width, int *height)
{
    Header header;
    if (!readHeader(data, &header, nullptr))
        return false;
    if (width)
        *width = header.width;
    if (height)
        *height = header.height;
    return true;
}

bool decode(const QByteArray &data, Picture *picture, QString *why, qint64 maxPixels)
{
    Header header;
    if (!readHeader(data, &header, why))
        return false;
    if (qint64(header.width) * header.height > maxPixels)
        return fail(why, QStringLiteral("PNG picture too large"));

    // Walk the chunks after the header, gathering the image data.
    QByteArray compressed;
    bool ended = false;
    qsizetype at = SignatureSize + 8 + HeaderSize + 4;
    while (!ended) {
        if (data.size() - at < 12)
            return fail(why, QStringLiteral("PNG file cut short"));
        const char *p = data.constData() + at;
        const quint32 length = readUint32(p);
        if (length > quint32(data.size() - at - 12))
            return fail(why, QStringLiteral("PNG file cut short"));
        if (crc32(p + 4, 4 + qsizetype(length)) != readUint32(p + 8 + length))
            return fail(why, QStringLiteral("bad CRC in a PNG chunk"));
        const QByteArray type(p + 4, 4);
        if (type == "IDAT") {
            compressed.append(p + 8, qsizetype(length));
        } else if (type == "IEND") {
            ended = true;
        } else if (type == "PLTE" || !(quint8(type[0]) & 0x20)) {
            // A critical chunk this reader does not know: the picture would come out wrong.
            return fail(why,
                        QStringLiteral("unsupported PNG chunk %1").arg(QString::fromLatin1(type)));
        }
        at += 12 + qsizetype(length);
    }
    if (compressed.isEmpty())
        return fail(why, QStringLiteral("no PNG image data"));

    const qint64 rowBytes = qint64(header.width) * header.channels;
    const qint64 expected = (rowBytes + 1) * header.height;
    if (expected > 0x7fffffff)
        return fail(why, QStringLiteral("PNG picture too large"));
    // qUncompress wants the size it is to make in front of the zlib stream.
    QByteArray prefixed;
    prefixed.reserve(compressed.size() + 4);
    appendUint32(prefixed, quint32(expected));
    prefixed.append(compressed);
    QByteArray raw = qUncompress(prefixed);
    if (raw.size() != expected)
        return fail(why, QStringLiteral("damaged PNG image data"));
    if (!unfilter(raw, header.height, int(rowBytes), header.channels, why))
        return false;

    Picture result(header.width, header.height);
    const uchar *bytes = reinterpret_cast<const uchar *>(raw.constData());
    for (int y = 0; y < header.height; ++y) {
        const uchar *line = bytes + qsizetype(y) * (rowBytes + 1) + 1;
        quint32 *row = result.scanLine(y);
        for (int x = 0; x < header.width; ++x) {
            const uchar *px = line + qsizetype(x) * header.channels;
            row[x] = 0xff000000u | quint32(px[0]) << 16 | quint32(px[1]) << 8 | px[2];
        }
    }
    if (picture)
        *picture = std::move(result);
    return true;
}

} // namespace PngFile
