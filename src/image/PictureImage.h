#pragma once

#include "raster/Picture.h"

#include <QImage>

// Between the core's pixels and Qt Gui's images; only the desktop program and the tests
// link this, never the server.
namespace PictureImage {

// A deep copy as Format_RGB32.
QImage toImage(const Picture &picture);
// Any format, converted as QImage converts it to Format_RGB32; every pixel opaque.
Picture fromImage(const QImage &image);
// The picture's own pixels as a read-only image, without a copy: valid only while the
// picture is neither changed nor destroyed, so keep it inside one paint.
QImage view(const Picture &picture);

} // namespace PictureImage
