/*
 * Converts between Picture and Format_RGB32 QImage. view() wraps the picture's memory without
 * copying, toImage() deep-copies that view, and fromImage() converts any image and copies it row
 * by row.
 */
#include "image/PictureImage.h"

#include <cstring>

namespace PictureImage {

QImage toImage(const Picture &picture)
{
    return view(picture).copy();
}

Picture fromImage(const QImage &image)
{
    if (image.isNull())
        return Picture();
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    Picture picture(rgb.width(), rgb.height());
    for (int y = 0; y < rgb.height(); ++y) {
        const QRgb *from = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
        quint32 *to = picture.scanLine(y);
        // The OR sets the top byte, the alpha, to 0xff, so every pixel is opaque whatever the
        // source held.
        for (int x = 0; x < rgb.width(); ++x)
            to[x] = from[x] | 0xff000000u;
    }
    return picture;
}

QImage view(const Picture &picture)
{
    if (picture.isNull())
        return QImage();
    return QImage(reinterpret_cast<const uchar *>(picture.constBits()), picture.width(),
                  picture.height(), picture.bytesPerLine(), QImage::Format_RGB32);
}

} // namespace PictureImage
