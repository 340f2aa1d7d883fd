/*
 * Maps the four state files to paths in one folder and turns StateFile's bounded reads and atomic
 * writes into the Missing, Restored and Damaged outcomes the keeper acts on. Each load reads under
 * a size bound and decodes with the matching codec. On a refusal or a decode error it passes the
 * path to damaged(), which renames the file aside and reports where it went. Saves encode first
 * and hand the bytes to StateFile::write. The keeper calls open() before anything else: it creates
 * the folder and proves that a file can be made in it.
 */
#include "StateStore.h"

#include "BanFile.h"
#include "BanList.h"
#include "ClearedFile.h"
#include "RingFile.h"
#include "StateFile.h"
#include "net/HistoryRing.h"
#include "raster/Picture.h"
#include "session/PngFile.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

const QString StateStore::RingName = QStringLiteral("ring.dat");
const QString StateStore::PictureName = QStringLiteral("picture.png");
const QString StateStore::BansName = QStringLiteral("bans.dat");
const QString StateStore::ClearedName = QStringLiteral("cleared.dat");

// The largest picture.png worth reading for a width x height picture: its rows as 8-bit
// RGBA, the largest form the reader takes (271 x (481 x 4 + 1) = 521,675 bytes for
// 481 x 271), stored without compression, with 1/64 more for deflate's framing (zlib's worst
// case adds well under 1%), 12 bytes around each IDAT chunk of 8 KiB (as libpng and Qt write
// them), and 64 KiB for the signature, the header and ancillary chunks: 596,142 bytes for
// 481 x 271. This program writes 8-bit RGB, about 392 KB for pure noise, a few KB for a
// drawing.
qint64 StateStore::maxPictureFile(int width, int height)
{
    // The casts to qint64 come before any multiplication, so a large width or height cannot
    // overflow int.
    const qint64 rows = qint64(height) * (qint64(width) * 4 + 1);
    const qint64 deflated = rows + rows / 64;
    // deflated / 8192 + 1 counts the IDAT chunks, with a partial last chunk rounded up, and each
    // chunk costs 12 bytes.
    return deflated + (deflated / 8192 + 1) * 12 + 64 * 1024;
}

StateStore::StateStore(const QString &dir) : m_dir(dir) {}

QString StateStore::ringPath() const
{
    return QDir(m_dir).filePath(RingName);
}

QString StateStore::picturePath() const
{
    return QDir(m_dir).filePath(PictureName);
}

QString StateStore::bansPath() const
{
    return QDir(m_dir).filePath(BansName);
}

QString StateStore::clearedPath() const
{
    return QDir(m_dir).filePath(ClearedName);
}

bool StateStore::open(QString *error)
{
    const auto fail = [&](const QString &why) {
        if (error)
            *error = QStringLiteral("state folder %1: %2").arg(m_dir, why);
        return false;
    };
    // An empty name is refused before it reaches QFileInfo or mkpath.
    if (m_dir.isEmpty())
        return fail(QStringLiteral("no folder given"));
    const QFileInfo info(m_dir);
    if (info.exists() && !info.isDir())
        return fail(QStringLiteral("not a folder"));
    // mkpath also returns true for a folder that already exists, so reopening a folder already in
    // use passes.
    if (!QDir().mkpath(m_dir))
        return fail(QStringLiteral("cannot be created"));
    // A fresh file, as every save makes one, removed again.
    QString why;
    // The probe creates its file the same way every save creates its temporary, so a folder that
    // passes can take the saves.
    if (!StateFile::probe(m_dir, &why))
        return fail(QStringLiteral("cannot be written (%1)").arg(why));
    return true;
}

StateStore::Loaded StateStore::loadRing(HistoryRing *ring)
{
    const QString path = ringPath();
    const StateFile::Contents file = StateFile::read(path, RingFile::MaxFileSize);
    if (file.status == StateFile::Contents::Status::Missing)
        return {};
    if (file.status == StateFile::Contents::Status::Refused)
        return damaged(path, file.why);
    QString why;
    // On failure the ring may hold part of a decode; the keeper uses it only when the outcome is
    // Restored.
    if (!RingFile::decode(file.data, ring, &why))
        return damaged(path, why);
    return {Outcome::Restored, QString(), QString()};
}

StateStore::Loaded StateStore::loadPicture(Picture *picture, int width, int height)
{
    const QString path = picturePath();
    const StateFile::Contents file = StateFile::read(path, maxPictureFile(width, height));
    if (file.status == StateFile::Contents::Status::Missing)
        return {};
    if (file.status == StateFile::Contents::Status::Refused)
        return damaged(path, file.why);
    // Decoding into a local and moving it out only on success leaves *picture untouched on
    // failure; with a null picture the call only checks the file.
    Picture image;
    QString why;
    if (!readPicture(file.data, width, height, &image, &why))
        return damaged(path, why);
    if (picture)
        *picture = std::move(image);
    return {Outcome::Restored, QString(), QString()};
}

bool StateStore::readPicture(const QByteArray &png, int width, int height, Picture *picture,
                             QString *why)
{
    int fileWidth = 0;
    int fileHeight = 0;
    // The size comes from the header before any pixels are decoded, so a wrong-sized picture is
    // refused without being decoded.
    if (!PngFile::size(png, &fileWidth, &fileHeight)) {
        *why = QStringLiteral("not a readable PNG picture");
        return false;
    }
    if (fileWidth != width || fileHeight != height) {
        *why = QStringLiteral("not %1 x %2 pixels").arg(width).arg(height);
        return false;
    }
    QString error;
    if (!PngFile::decode(png, picture, &error, qint64(width) * height)) {
        *why = QStringLiteral("not a readable PNG picture: ") + error;
        return false;
    }
    return true;
}

StateStore::Loaded StateStore::loadBans(BanList *bans, const QDateTime &now)
{
    const QString path = bansPath();
    const StateFile::Contents file = StateFile::read(path, BanFile::MaxFileSize);
    if (file.status == StateFile::Contents::Status::Missing)
        return {};
    if (file.status == StateFile::Contents::Status::Refused)
        return damaged(path, file.why);
    QString why;
    if (!BanFile::decode(file.data, bans, now, &why))
        return damaged(path, why);
    return {Outcome::Restored, QString(), QString()};
}

StateStore::Loaded StateStore::loadCleared(std::vector<Picture> *pictures, QList<QByteArray> *pngs,
                                           int width, int height)
{
    const QString path = clearedPath();
    // The single-picture bound caps each PNG inside cleared.dat and, through
    // ClearedFile::maxFileSize, the whole file.
    const qint64 pngBytes = maxPictureFile(width, height);
    const StateFile::Contents file = StateFile::read(path, ClearedFile::maxFileSize(pngBytes));
    if (file.status == StateFile::Contents::Status::Missing)
        return {};
    if (file.status == StateFile::Contents::Status::Refused)
        return damaged(path, file.why);
    QList<QByteArray> read;
    QString why;
    if (!ClearedFile::decode(file.data, pngBytes, &read, &why))
        return damaged(path, why);
    std::vector<Picture> images(size_t(read.size()));
    for (qsizetype i = 0; i < read.size(); ++i) {
        // One bad picture makes the whole file damaged, numbered from 1: for a 481 x 271 canvas, a
        // third picture of the wrong size gives "picture 3: not 481 x 271 pixels".
        if (!readPicture(read[i], width, height, &images[size_t(i)], &why))
            return damaged(path, QStringLiteral("picture %1: %2").arg(i + 1).arg(why));
    }
    if (pictures)
        *pictures = std::move(images);
    // The PNG bytes come back with the decoded pictures, since saveCleared writes PNG bytes, not
    // pictures.
    if (pngs)
        *pngs = read;
    return {Outcome::Restored, QString(), QString()};
}

bool StateStore::saveRing(const HistoryRing &ring, QString *error)
{
    return StateFile::write(ringPath(), RingFile::encode(ring), error);
}

bool StateStore::savePicture(const Picture &picture, QString *error)
{
    const QByteArray png = PngFile::encode(picture);
    // An empty encoding fails before any file is made, so the picture.png already in the folder
    // stays as it was.
    if (png.isEmpty()) {
        if (error)
            *error =
                QStringLiteral("cannot write %1: the picture cannot be encoded").arg(picturePath());
        return false;
    }
    return StateFile::write(picturePath(), png, error);
}

bool StateStore::saveBans(const BanList &bans, const QDateTime &now, QString *error)
{
    return StateFile::write(bansPath(), BanFile::encode(bans, now), error);
}

bool StateStore::saveCleared(const QList<QByteArray> &pngs, QString *error)
{
    return StateFile::write(clearedPath(), ClearedFile::encode(pngs), error);
}

StateStore::Loaded StateStore::damaged(const QString &path, const QString &why)
{
    // keptAs stays empty unless a rename succeeds, and an empty keptAs is what makes the keeper
    // block writing.
    Loaded loaded{Outcome::Damaged, why, QString()};
    const QString stamp =
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddThhmmsszzzZ"));
    // The rename never replaces an existing name, so an older damaged copy stays as it is.
    for (int n = 0; n < 1000; ++n) {
        QString aside = path + QStringLiteral(".damaged-") + stamp;
        // The first try is path.damaged-<stamp>, then -1, -2 and so on up to -999, as long as each
        // name is taken.
        if (n > 0)
            aside += QLatin1Char('-') + QString::number(n);
        bool taken = false;
        if (StateFile::moveAside(path, aside, &taken)) {
            loaded.keptAs = aside;
            break;
        }
        if (!taken)
            break; // not a name clash: the rename itself is impossible
    }
    return loaded;
}
