#include "app/PictureFile.h"

#include <QFile>
#include <QImageWriter>

QByteArray PictureFormat(const QString &path)
{
    return path.endsWith(QLatin1String(".png"), Qt::CaseInsensitive) ? QByteArrayLiteral("png")
                                                                     : QByteArrayLiteral("bmp");
}

QString WritePictureFile(const QImage &picture, const QString &path)
{
    return WritePictureFile(picture, path, PictureFormat(path));
}

QString WritePictureFile(const QImage &picture, const QString &path, const QByteArray &format)
{
    // A plain file rather than a temporary renamed over the target: a read-only file must
    // stay as it is, and its refusal is the reason the user should see.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return file.errorString();
    QImageWriter writer(&file, format);
    if (!writer.write(picture))
        return writer.errorString();
    if (!file.flush() || file.error() != QFileDevice::NoError)
        return file.errorString();
    file.close();
    if (file.error() != QFileDevice::NoError)
        return file.errorString();
    return QString();
}
