#pragma once

#include "raster/Picture.h"

#include <QByteArray>
#include <QString>

// PNG without Qt Gui, for the server's saved picture. Writes 8-bit truecolour, not
// interlaced. Reads 8-bit truecolour, with or without alpha (alpha is dropped: the colour
// bytes are kept as they are), not interlaced, every row filter, the data in any number of
// IDAT chunks, every chunk's CRC checked. Anything else cannot be read.
namespace PngFile {

QByteArray encode(const Picture &picture);

// False with a reason, and the picture untouched, when the data cannot be read or holds a
// picture larger than maxPixels.
bool decode(const QByteArray &data, Picture *picture, QString *why,
            qint64 maxPixels = 16 * 1024 * 1024);

// The width and height from the header, without decoding; false if there is no valid one.
bool size(const QByteArray &data, int *width, int *height);

// CRC-32 as PNG and zlib use it.
quint32 crc32(const char *data, qsizetype length, quint32 crc = 0);

} // namespace PngFile
