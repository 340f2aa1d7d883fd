#pragma once

#include <QImage>
#include <QString>

// Writes the picture as a Windows bitmap under exactly the given name (no extension is
// added). Returns the empty text on success, otherwise the reason it could not be written.
QString WritePictureFile(const QImage &picture, const QString &path);
