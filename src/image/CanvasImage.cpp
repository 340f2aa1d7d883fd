// The QImage side of Canvas, kept out of the core so that the server links no Qt Gui.
#include "canvas/Canvas.h"
#include "image/PictureImage.h"

#include <memory>

QImage Canvas::picture() const
{
    // QImage shares its data on copy, so callers share this one until the next change
    // drops it; what they hold stays as it was. Pending lines are drawn (and the old copy
    // dropped) first.
    const Picture &pixels = this->pixels();
    if (!m_image)
        m_image = std::make_shared<const QImage>(PictureImage::toImage(pixels));
    return *std::static_pointer_cast<const QImage>(m_image);
}

bool Canvas::setPicture(const QImage &image)
{
    if (image.width() != Width || image.height() != Height)
        return false;
    return setPicture(PictureImage::fromImage(image));
}
