/*
 * Checks the PNG codec in PngFile against Qt's own PNG reader and writer, and against damaged
 * files built by hand. The helpers at the top split a PNG into its length, type, data and CRC
 * chunks and join them again with fresh CRCs. A test can therefore change one chunk and get a file
 * whose only fault is the one it made. roundTrip encodes pictures and decodes them back, and
 * checks sizes, pixel limits, split image data and all five row filters. readsWhatQtWrites decodes
 * files that Qt wrote. damagedIsRefused checks that each bad file is refused with a reason, leaves
 * the target picture as it was, and is moved aside by StateStore.
 */
#include "canvas/Canvas.h"
#include "image/PictureImage.h"
#include "raster/Picture.h"
#include "session/PngFile.h"
#include "session/StateStore.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <zlib.h>

#include <cstdlib>
#include <functional>

namespace {

// Writes the value as four big-endian bytes, the order PNG uses for chunk lengths, CRCs and header
// sizes; for example, 13 gives 00 00 00 0D.
QByteArray uint32(quint32 value)
{
    char bytes[4];
    qToBigEndian(value, bytes);
    return QByteArray(bytes, 4);
}

// Builds a whole chunk: the four-byte data length, the type, the data, then zlib's CRC-32 over the
// type and data but not the length, as PNG defines it. Empty data gives a 12-byte chunk.
QByteArray chunk(const QByteArray &type, const QByteArray &data)
{
    const QByteArray body = type + data;
    const uLong crc =
        ::crc32(0, reinterpret_cast<const Bytef *>(body.constData()), uInt(body.size()));
    return uint32(quint32(data.size())) + body + uint32(quint32(crc));
}

struct Chunk
{
    QByteArray type;
    QByteArray data;
};

// The chunks of a PNG file, without checking anything.
QList<Chunk> chunks(const QByteArray &png)
{
    QList<Chunk> list;
    // Starts after the eight-byte signature. Each chunk wraps its data in 12 bytes of length, type
    // and CRC, so a chunk is read only while 12 bytes remain, and mid() trims data that runs past
    // the end instead of failing.
    qsizetype at = 8;
    while (at + 12 <= png.size()) {
        const quint32 length = qFromBigEndian<quint32>(png.constData() + at);
        list.append({png.mid(at + 4, 4), png.mid(at + 8, qsizetype(length))});
        at += 12 + qsizetype(length);
    }
    return list;
}

QByteArray assemble(const QList<Chunk> &list)
{
    // The PNG signature comes first, then each chunk is rebuilt through chunk(), so every CRC is
    // correct whatever the data holds.
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    for (const Chunk &c : list)
        png += chunk(c.type, c.data);
    return png;
}

// The row filter bytes of a PNG's image data.
QSet<int> filtersUsed(const QByteArray &png, int rowBytes, int height)
{
    QByteArray compressed;
    for (const Chunk &c : chunks(png))
        if (c.type == "IDAT")
            compressed += c.data;
    // qUncompress expects Qt's four-byte length prefix before a bare zlib stream, so the size of
    // the filtered rows is put in front: each row is one filter byte plus rowBytes.
    const QByteArray raw = qUncompress(uint32(quint32((rowBytes + 1) * height)) + compressed);
    QSet<int> used;
    // Stops early if the stream holds fewer rows than height. The first byte of each (rowBytes +
    // 1)-byte row is its filter type.
    for (int y = 0; y < height && (y + 1) * (rowBytes + 1) <= raw.size(); ++y)
        used.insert(quint8(raw[y * (rowBytes + 1)]));
    return used;
}

QByteArray pngOf(const QImage &image)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    // An empty result means Qt could not write the image; readsWhatQtWrites checks for it.
    if (!image.save(&buffer, "PNG"))
        return QByteArray();
    return data;
}

Picture noise(int width, int height, quint32 seed)
{
    // The fixed seed makes the same arguments always give the same picture. Colours are 24-bit
    // values below 0x1000000.
    QRandomGenerator random(seed);
    Picture picture(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.setPixel(x, y, random.bounded(0x1000000u));
    return picture;
}

Picture drawn()
{
    // A fixed drawing with a line, an ellipse drawn after the pen is widened, and a box, so the
    // picture has both flat areas and edges.
    Canvas canvas;
    canvas.line(3, 4, 400, 200, 0x0000FF);
    canvas.setPenWidth(9);
    canvas.ellipse(240, 135, 100, 0x12AB34, 0.5f);
    canvas.box(10, 10, 50, 40, 0x00FF00, true);
    return canvas.pixels();
}

// 8-bit truecolour rows, row y filtered with filter y % 5, so every filter is decoded.
QByteArray everyFilter(const Picture &picture)
{
    const int channels = 3;
    const int rowBytes = picture.width() * channels;
    QByteArray raw;
    QByteArray previous(rowBytes, 0);
    for (int y = 0; y < picture.height(); ++y) {
        QByteArray line;
        for (int x = 0; x < picture.width(); ++x) {
            const quint32 p = picture.pixel(x, y);
            line += char(p >> 16 & 0xFF);
            line += char(p >> 8 & 0xFF);
            line += char(p & 0xFF);
        }
        // Filters 0 to 4 are None, Sub, Up, Average and Paeth.
        const int filter = y % 5;
        raw += char(filter);
        for (int i = 0; i < rowBytes; ++i) {
            // a is the same channel one pixel to the left, b the byte above, and c the byte
            // above-left. Each is zero in the first row or first pixel, as PNG defines.
            const int a = i >= channels ? quint8(line[i - channels]) : 0;
            const int b = y > 0 ? quint8(previous[i]) : 0;
            const int c = y > 0 && i >= channels ? quint8(previous[i - channels]) : 0;
            int predictor = 0;
            if (filter == 1)
                predictor = a;
            else if (filter == 2)
                predictor = b;
            else if (filter == 3)
                predictor = (a + b) / 2;
            else if (filter == 4) {
                // Paeth picks whichever of a, b and c is nearest to a + b - c, with ties going to
                // a and then to b. For example, a=10, b=20, c=15 gives p=15 and distances 5, 5 and
                // 0, so c is chosen.
                const int p = a + b - c;
                const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
                predictor = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
            }
            // The difference wraps modulo 256, as the decoder's reverse step expects: byte 10 with
            // predictor 200 is stored as 66.
            raw += char(quint8(line[i]) - predictor);
        }
        // The next row predicts from these unfiltered bytes, not from the filtered ones.
        previous = line;
    }
    // The five bytes after width and height are bit depth 8, colour type 2 (truecolour), and
    // compression, filter and interlace methods 0.
    const QByteArray header = uint32(quint32(picture.width())) + uint32(quint32(picture.height())) +
                              QByteArray("\x08\x02\0\0\0", 5);
    // qCompress puts a four-byte length in front of its zlib stream. mid(4) leaves the bare stream
    // that PNG stores.
    return assemble({{"IHDR", header}, {"IDAT", qCompress(raw).mid(4)}, {"IEND", {}}});
}

// The codec's file with its image data cut into chunks of the given size.
QByteArray splitIdat(const QByteArray &png, int size)
{
    QList<Chunk> out;
    for (const Chunk &c : chunks(png)) {
        if (c.type != "IDAT") {
            out.append(c);
            continue;
        }
        // The last piece holds what remains; for example, 20 bytes cut with size 7 give pieces of
        // 7, 7 and 6.
        for (qsizetype at = 0; at < c.data.size(); at += size)
            out.append({"IDAT", c.data.mid(at, size)});
    }
    return assemble(out);
}

// The file with its image data in one IDAT chunk, however the writer cut it.
QList<Chunk> joinedIdat(const QByteArray &png)
{
    QList<Chunk> out;
    for (const Chunk &c : chunks(png)) {
        // Only neighbouring IDAT chunks are merged. Any other chunk between them starts a new
        // entry.
        if (c.type == "IDAT" && !out.isEmpty() && out.last().type == "IDAT")
            out.last().data += c.data;
        else
            out.append(c);
    }
    return out;
}

// Changes a chunk's data and writes a correct CRC for it; the image data as one chunk.
QByteArray withChunk(const QByteArray &png, const QByteArray &type,
                     const std::function<void(QByteArray &)> &change)
{
    // Joining first means a change to "IDAT" sees the whole zlib stream. Every chunk, changed or
    // not, gets a fresh CRC from assemble().
    QList<Chunk> list = joinedIdat(png);
    for (Chunk &c : list)
        if (c.type == type)
            change(c.data);
    return assemble(list);
}

} // namespace

class tst_PngFile : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void readsWhatQtWrites_data();
    void readsWhatQtWrites();
    void damagedIsRefused_data();
    void damagedIsRefused();
};

void tst_PngFile::roundTrip_data()
{
    QTest::addColumn<Picture>("picture");
    // The one-pixel, one-row and one-column pictures test the smallest row and column counts the
    // codec must handle.
    QTest::newRow("canvas drawing") << drawn();
    QTest::newRow("white canvas") << Picture(Canvas::Width, Canvas::Height);
    QTest::newRow("one pixel") << noise(1, 1, 1);
    QTest::newRow("noise") << noise(97, 53, 2);
    QTest::newRow("one row") << noise(1000, 1, 3);
    QTest::newRow("one column") << noise(1, 700, 4);
}

void tst_PngFile::roundTrip()
{
    QFETCH(Picture, picture);
    const QByteArray png = PngFile::encode(picture);

    Picture back;
    QString why;
    QVERIFY2(PngFile::decode(png, &back, &why), qPrintable(why));
    QVERIFY(back == picture);
    int width = 0;
    int height = 0;
    // size() must report the dimensions from the same bytes without needing a full decode to
    // succeed first.
    QVERIFY(PngFile::size(png, &width, &height));
    QCOMPARE(width, picture.width());
    QCOMPARE(height, picture.height());

    // Any PNG reader gets the same picture: an 8-bit truecolour file.
    QImage image;
    QVERIFY(image.loadFromData(png, "PNG"));
    QCOMPARE(image.size(), QSize(picture.width(), picture.height()));
    // Qt loads an 8-bit truecolour file without alpha as Format_RGB32, so this checks the colour
    // type the encoder wrote.
    QCOMPARE(image.format(), QImage::Format_RGB32);
    QVERIFY(PictureImage::fromImage(image) == picture);

    // The same picture gives the same bytes.
    QCOMPARE(PngFile::encode(back), png);
    // A limit one pixel short refuses it, the picture untouched.
    Picture untouched(2, 2);
    // The limit counts pixels, and the qint64 product keeps width times height from overflowing.
    // For example, 97 by 53 noise is 5141 pixels, so a limit of 5140 must refuse it.
    QVERIFY(
        !PngFile::decode(png, &untouched, &why, qint64(picture.width()) * picture.height() - 1));
    QVERIFY2(why.contains("too large") || why.contains("limit"), qPrintable(why));
    QVERIFY(untouched == Picture(2, 2));

    // The image data may come in any number of chunks.
    QVERIFY(PngFile::decode(splitIdat(png, 7), &back, &why));
    QVERIFY(back == picture);

    // Rows filtered with each of the five filters decode to the same, as Qt reads them.
    const QByteArray filtered = everyFilter(picture);
    QVERIFY(image.loadFromData(filtered, "PNG"));
    QVERIFY(PictureImage::fromImage(image) == picture);
    Picture unfiltered;
    QVERIFY2(PngFile::decode(filtered, &unfiltered, &why), qPrintable(why));
    QVERIFY(unfiltered == picture);
}

void tst_PngFile::readsWhatQtWrites_data()
{
    QTest::addColumn<QImage::Format>("format");
    QTest::addColumn<int>("colourType");
    QTest::newRow("RGB32") << QImage::Format_RGB32 << 2;
    QTest::newRow("ARGB32") << QImage::Format_ARGB32 << 6;
}

void tst_PngFile::readsWhatQtWrites()
{
    QFETCH(QImage::Format, format);
    QFETCH(int, colourType);
    // Noise above smooth gradients, so that the writer picks several row filters.
    QImage image(211, 150, format);
    QRandomGenerator random(7);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            // Alpha ranges from 1 to 255 in ARGB32, never 0, and is 255 for RGB32.
            const quint32 alpha = format == QImage::Format_ARGB32 ? 1 + random.bounded(255u) : 255;
            // Rows 0 to 49 are random. Rows 50 to 99 are a gradient where qRgb keeps only the low
            // byte of each channel, so x + y wraps past 255. The rest are flat bands 9 columns and
            // 7 rows wide. Masking removes qRgb's own opaque alpha.
            const quint32 rgb = y < 50    ? random.bounded(0x1000000u)
                                : y < 100 ? quint32(qRgb(x, y, x + y)) & 0xFFFFFF
                                          : quint32(qRgb(x / 9 * 9, 200, y / 7 * 7)) & 0xFFFFFF;
            image.setPixel(x, y, alpha << 24 | rgb);
        }
    const QByteArray png = pngOf(image);
    QVERIFY(!png.isEmpty());
    // Byte 25 is IHDR's colour type: 8 signature bytes, then 4 each of length, type, width and
    // height, then 1 byte of bit depth. Types 2 and 6 are truecolour and truecolour with alpha.
    QCOMPARE(int(quint8(png[25])), colourType);
    const int channels = colourType == 6 ? 4 : 3;
    // At least three distinct filter bytes must appear, so the decoder meets more than one filter
    // in a file it did not write.
    QVERIFY(filtersUsed(png, image.width() * channels, image.height()).size() >= 3);

    Picture picture;
    QString why;
    QVERIFY2(PngFile::decode(png, &picture, &why), qPrintable(why));
    // The alpha is dropped: the colour bytes are kept as they were.
    QCOMPARE(picture.width(), image.width());
    QCOMPARE(picture.height(), image.height());
    // Each decoded pixel must equal Qt's ARGB value with its alpha forced to 0xff.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (picture.pixel(x, y) != (image.pixel(x, y) | 0xff000000u))
                QFAIL(qPrintable(QStringLiteral("pixel %1, %2 differs").arg(x).arg(y)));
}

void tst_PngFile::damagedIsRefused_data()
{
    QTest::addColumn<QByteArray>("png");
    const Picture picture = drawn();
    const QByteArray good = PngFile::encode(picture);
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("not a PNG") << QByteArray("GIF89a not a png at all, not even close");
    QTest::newRow("signature only") << good.left(8);
    QTest::newRow("cut in the header") << good.left(20);
    QTest::newRow("cut in the data") << good.left(good.size() / 2);
    // IEND carries no data, so it is exactly the last 12 bytes.
    QTest::newRow("no end chunk") << good.left(good.size() - 12);
    QByteArray badCrc = good;
    badCrc[good.size() / 2] = char(badCrc[good.size() / 2] ^ 0x40);
    QTest::newRow("bad CRC in the data") << badCrc;
    QByteArray badHeaderCrc = good;
    // Byte 29 is the first byte of IHDR's CRC: 8 signature bytes plus 4 length, 4 type and 13 data
    // bytes.
    badHeaderCrc[29] = char(badHeaderCrc[29] ^ 1);
    QTest::newRow("bad CRC in the header") << badHeaderCrc;
    QByteArray badDataCrc = good; // the image data sound, only the CRC after it wrong
    // With IEND's 12 bytes at the end, size - 13 is the last CRC byte of the chunk before it.
    badDataCrc[good.size() - 13] = char(badDataCrc[good.size() - 13] ^ 1);
    QTest::newRow("bad CRC after the image data") << badDataCrc;
    QTest::newRow("bad zlib stream") << withChunk(good, "IDAT", [](QByteArray &d) {
        // Starting at index 2 leaves the two-byte zlib header intact, so the damage lies inside
        // the compressed data.
        for (int i = 2; i < d.size(); i += 5)
            d[i] = char(d[i] ^ 0x5A);
    });
    QTest::newRow("data too short") << withChunk(
        good, "IDAT", [](QByteArray &d) { d = qCompress(QByteArray(100, '\0')).mid(4); });
    QTest::newRow("unknown row filter") << withChunk(good, "IDAT", [&](QByteArray &d) {
        // The size of 481 by 271 truecolour rows: 271 rows of 1 filter byte plus 1443 colour
        // bytes, 391,324 bytes in all.
        QByteArray raw = qUncompress(uint32(quint32(271 * (481 * 3 + 1))) + d);
        // Row 5's filter byte becomes 9, outside the filter types 0 to 4.
        raw[(481 * 3 + 1) * 5] = 9;
        d = qCompress(raw).mid(4);
    });
    // Byte 12 of IHDR's data is the interlace method, and 1 selects Adam7.
    QTest::newRow("interlaced") << withChunk(good, "IHDR", [](QByteArray &d) { d[12] = 1; });
    // Qt's writer chooses the file's format here. The decoder must refuse 16-bit, palette and
    // greyscale files alike.
    QTest::newRow("16-bit") << pngOf(QImage(481, 271, QImage::Format_RGBX64));
    QImage palette(481, 271, QImage::Format_Indexed8);
    palette.setColorTable({qRgb(0, 0, 0), qRgb(255, 0, 0)});
    palette.fill(1);
    QTest::newRow("palette") << pngOf(palette);
    QImage grey(481, 271, QImage::Format_Grayscale8);
    grey.fill(128);
    QTest::newRow("grey") << pngOf(grey);
    // The rows below take parts[0] as IHDR and parts[1] as the joined image data.
    const QList<Chunk> parts = joinedIdat(good);
    QTest::newRow("unknown critical chunk")
        << assemble(QList<Chunk>{parts[0], {"ABCD", "x"}, parts[1], {"IEND", {}}});
    QByteArray text =
        assemble({parts[0], {"tEXt", QByteArray("Comment\0hello", 13)}, parts[1], {"IEND", {}}});
    // The tEXt CRC's first byte: 8 signature bytes, 25 for IHDR (12 + 13), 8 for tEXt's length and
    // type, then its 13 data bytes.
    const qsizetype textCrc = 8 + 25 + 8 + 13;
    text[textCrc] = char(text[textCrc] ^ 1);
    QTest::newRow("bad CRC in an ancillary chunk") << text;
    QTest::newRow("image data past the last row") << withChunk(good, "IDAT", [](QByteArray &d) {
        // Nine zero bytes are appended after the last row inside an otherwise valid stream.
        d = qCompress(qUncompress(uint32(quint32(271 * (481 * 3 + 1))) + d) + QByteArray(9, '\0'))
                .mid(4);
    });
    QTest::newRow("larger than the limit") << withChunk(
        good, "IHDR", [](QByteArray &d) { d.replace(0, 8, uint32(5000) + uint32(4000)); });
    QTest::newRow("wider than PNG allows")
        << withChunk(good, "IHDR", [](QByteArray &d) { d.replace(0, 4, uint32(0x80000000u)); });
}

void tst_PngFile::damagedIsRefused()
{
    QFETCH(QByteArray, png);
    // A 3 by 3 picture works as a marker: a refused decode must leave it exactly as it was.
    Picture picture(3, 3);
    QString why;
    QVERIFY(!PngFile::decode(png, &picture, &why));
    QVERIFY(!why.isEmpty());
    QVERIFY(picture == Picture(3, 3));

    // In a state folder such a file is moved aside and the server starts white.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    StateStore store(dir.path());
    QString error;
    QVERIFY(store.open(&error));
    QFile file(store.picturePath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(png);
    file.close();
    Picture loaded;
    // For a damaged file, loadPicture reports Damaged, keeps the bytes under outcome.keptAs,
    // removes the file at picturePath and leaves loaded null.
    const StateStore::Loaded outcome = store.loadPicture(&loaded, Canvas::Width, Canvas::Height);
    QCOMPARE(outcome.outcome, StateStore::Outcome::Damaged);
    QVERIFY(QFile::exists(outcome.keptAs));
    QVERIFY(!QFile::exists(store.picturePath()));
    QVERIFY(loaded.isNull());
}

QTEST_GUILESS_MAIN(tst_PngFile)
#include "tst_pngfile.moc"
