#pragma once

#include "raster/Picture.h"

#include <QByteArray>
#include <QString>

// PNG through libpng, without Qt Gui, for the server's saved picture. Writes 8-bit
// truecolour, not interlaced, the same bytes for the same picture. Reads 8-bit truecolour,
// with or without alpha (alpha is dropped: the colour bytes are kept as they are), not
// interlaced, every row filter, the data in any number of IDAT chunks, every chunk's CRC
// checked. Anything else cannot be read.
namespace PngFile {

// Empty when the picture is empty or cannot be written. `level`: deflate's, 0 (stored) or 1 (fast)
// to 9 (small, the default).
QByteArray encode(const Picture &picture, int level = 9);

// False with a reason, and the picture untouched, when the data cannot be read or holds a
// picture larger than maxPixels. Nothing is allocated for the picture before its size has
// passed, and the image data is inflated no further than that size.
bool decode(const QByteArray &data, Picture *picture, QString *why,
            qint64 maxPixels = 16 * 1024 * 1024);

// The width and height from the header, without decoding the image data; false if there is
// no valid header of a picture that decode() reads.
bool size(const QByteArray &data, int *width, int *height);

} // namespace PngFile
