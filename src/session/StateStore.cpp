#include "StateStore.h"

#include "RingFile.h"
#include "net/HistoryRing.h"
#include "raster/Picture.h"
#include "session/PngFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

const QString StateStore::RingName = QStringLiteral("ring.dat");
const QString StateStore::PictureName = QStringLiteral("picture.png");

namespace {

// Far above any ring that the line limit allows (501 lines of under 32 KiB).
constexpr qint64 MaxRingFile = 64 * 1024 * 1024;
// Far above any PNG of the picture, even written without compression.
constexpr qint64 MaxPictureFile = 64 * 1024 * 1024;

bool writeAtomically(const QString &path, const QByteArray &data, QString *error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
        if (error)
            *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

} // namespace

StateStore::StateStore(const QString &dir) : m_dir(dir) {}

QString StateStore::ringPath() const
{
    return QDir(m_dir).filePath(RingName);
}

QString StateStore::picturePath() const
{
    return QDir(m_dir).filePath(PictureName);
}

bool StateStore::open(QString *error)
{
    const auto fail = [&](const QString &why) {
        if (error)
            *error = QStringLiteral("state folder %1: %2").arg(m_dir, why);
        return false;
    };
    if (m_dir.isEmpty())
        return fail(QStringLiteral("no folder given"));
    const QFileInfo info(m_dir);
    if (info.exists() && !info.isDir())
        return fail(QStringLiteral("not a folder"));
    if (!QDir().mkpath(m_dir))
        return fail(QStringLiteral("cannot be created"));
    // The same way every later save goes: a file written beside and renamed.
    QSaveFile probe(QDir(m_dir).filePath(QStringLiteral(".write-test")));
    if (!probe.open(QIODevice::WriteOnly) || probe.write("ok\n", 3) != 3 || !probe.commit())
        return fail(QStringLiteral("cannot be written (%1)").arg(probe.errorString()));
    QFile::remove(probe.fileName());
    return true;
}

StateStore::Loaded StateStore::loadRing(HistoryRing *ring)
{
    const QString path = ringPath();
    QFile file(path);
    if (!file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly))
        return damaged(path, QStringLiteral("cannot be read: ") + file.errorString());
    if (file.size() > MaxRingFile)
        return damaged(path, QStringLiteral("too large"));
    const QByteArray data = file.readAll();
    file.close();
    QString why;
    if (!RingFile::decode(data, ring, &why))
        return damaged(path, why);
    return {Outcome::Restored, QString(), QString()};
}

StateStore::Loaded StateStore::loadPicture(Picture *picture, int width, int height)
{
    const QString path = picturePath();
    QFile file(path);
    if (!file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly))
        return damaged(path, QStringLiteral("cannot be read: ") + file.errorString());
    if (file.size() > MaxPictureFile)
        return damaged(path, QStringLiteral("too large"));
    const QByteArray data = file.readAll();
    file.close();
    int fileWidth = 0;
    int fileHeight = 0;
    QString why;
    if (!PngFile::size(data, &fileWidth, &fileHeight))
        return damaged(path, QStringLiteral("not a readable PNG picture"));
    if (fileWidth != width || fileHeight != height)
        return damaged(path, QStringLiteral("not %1 x %2 pixels").arg(width).arg(height));
    Picture image;
    if (!PngFile::decode(data, &image, &why))
        return damaged(path, QStringLiteral("not a readable PNG picture: ") + why);
    if (picture)
        *picture = image;
    return {Outcome::Restored, QString(), QString()};
}

bool StateStore::saveRing(const HistoryRing &ring, QString *error)
{
    return writeAtomically(ringPath(), RingFile::encode(ring), error);
}

bool StateStore::savePicture(const Picture &picture, QString *error)
{
    return writeAtomically(picturePath(), PngFile::encode(picture), error);
}

StateStore::Loaded StateStore::damaged(const QString &path, const QString &why)
{
    Loaded loaded{Outcome::Damaged, why, QString()};
    const QString stamp =
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddThhmmsszzzZ"));
    // rename never replaces an existing file, so an older damaged copy stays as it is.
    for (int n = 0; n < 1000 && loaded.keptAs.isEmpty(); ++n) {
        QString aside = path + QStringLiteral(".damaged-") + stamp;
        if (n > 0)
            aside += QLatin1Char('-') + QString::number(n);
        if (QFile::rename(path, aside))
            loaded.keptAs = aside;
        else if (!QFileInfo::exists(aside))
            break; // not a name clash: the rename itself is impossible
    }
    return loaded;
}
