#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <vector>

class BanList;
class HistoryRing;
class Picture;

// The server's state folder: the history ring (ring.dat), the picture (picture.png), the
// bans (bans.dat) and the pictures kept for undoing a Clear all (cleared.dat).
// Each file is replaced atomically (written beside, flushed, renamed over), so a reader
// finds the old or the new file, never half of one, and written owner-only. A file that
// cannot be read back, a link in a file's place or a file larger than its contents can be
// is moved aside under a name of its own and never overwritten; a link is never followed.
class StateStore
{
public:
    static const QString RingName;
    static const QString PictureName;
    static const QString BansName;
    static const QString ClearedName;

    explicit StateStore(const QString &dir);

    QString dir() const { return m_dir; }
    QString ringPath() const;
    QString picturePath() const;
    QString bansPath() const;
    QString clearedPath() const;

    // Creates the folder if needed and proves that files can be written in it.
    bool open(QString *error);

    enum class Outcome
    {
        Missing,  // nothing saved yet
        Restored, // read back
        Damaged   // moved aside; see why and keptAs
    };
    struct Loaded
    {
        Outcome outcome = Outcome::Missing;
        QString why;    // what was wrong (Damaged)
        QString keptAs; // where the damaged file is now; empty if it could not be moved
    };
    Loaded loadRing(HistoryRing *ring);
    // The picture must be width x height.
    Loaded loadPicture(Picture *picture, int width, int height);

    // The bans still in force at `now`.
    Loaded loadBans(BanList *bans, const QDateTime &now);
    // Pictures of width x height, the oldest first, with the PNG each was read from.
    Loaded loadCleared(std::vector<Picture> *pictures, QList<QByteArray> *pngs, int width,
                       int height);

    bool saveRing(const HistoryRing &ring, QString *error);
    bool savePicture(const Picture &picture, QString *error);
    bool saveBans(const BanList &bans, const QDateTime &now, QString *error);
    bool saveCleared(const QList<QByteArray> &pngs, QString *error);

    // The largest PNG file worth reading for a width x height picture.
    static qint64 maxPictureFile(int width, int height);

private:
    Loaded damaged(const QString &path, const QString &why);
    // A PNG of exactly width x height; false with the reason.
    static bool readPicture(const QByteArray &png, int width, int height, Picture *picture,
                            QString *why);

    QString m_dir;
};
