#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

// The file format for a name: "png" when it ends in ".png" in any case, otherwise "bmp"
// (a Windows bitmap), whatever other extension it has or none.
QByteArray PictureFormat(const QString &path);

// Writes the picture under exactly the given name (no extension is added), in `format`
// ("png" or "bmp"), or in the format PictureFormat gives for the name. Returns the empty text
// on success, otherwise the reason it could not be written.
QString WritePictureFile(const QImage &picture, const QString &path, const QByteArray &format);
QString WritePictureFile(const QImage &picture, const QString &path);
