// The QImage side of PictureReplay, kept out of the core so that the server links no Qt Gui.
#include "image/PictureImage.h"
#include "session/PictureReplay.h"

QByteArray PictureReplay::compose(const QImage &picture)
{
    // The colour bytes of a 32-bit image are taken as they are, whatever its alpha says.
    if (picture.format() != QImage::Format_RGB32 && picture.format() != QImage::Format_ARGB32)
        return compose(PictureImage::fromImage(picture));
    Picture pixels(picture.width(), picture.height());
    for (int y = 0; y < picture.height(); ++y) {
        const QRgb *from = reinterpret_cast<const QRgb *>(picture.constScanLine(y));
        quint32 *to = pixels.scanLine(y);
        for (int x = 0; x < picture.width(); ++x)
            to[x] = from[x] | 0xff000000u;
    }
    return compose(pixels);
}
