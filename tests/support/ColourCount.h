#pragma once

#include "canvas/Canvas.h"

#include <QImage>

// How many pixels of the image have exactly this colour.
inline int countColour(const QImage &image, QRgb colour)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += image.pixel(x, y) == colour ? 1 : 0;
    return count;
}

// Whether nothing has been drawn on the picture (or it was cleared since).
inline bool isWhite(const Canvas &canvas)
{
    const QImage &picture = canvas.picture();
    return countColour(picture, qRgb(255, 255, 255)) == picture.width() * picture.height();
}
