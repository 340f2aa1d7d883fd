#pragma once

#include <QString>

class HistoryRing;
class Picture;

// The server's state folder: the history ring (ring.dat) and the picture (picture.png).
// Each file is replaced atomically (written beside, flushed, renamed over), so a reader
// finds the old or the new file, never half of one, and written owner-only. A file that
// cannot be read back, a link in a file's place or a file larger than its contents can be
// is moved aside under a name of its own and never overwritten; a link is never followed.
class StateStore
{
public:
    static const QString RingName;
    static const QString PictureName;

    explicit StateStore(const QString &dir);

    QString dir() const { return m_dir; }
    QString ringPath() const;
    QString picturePath() const;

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

    bool saveRing(const HistoryRing &ring, QString *error);
    bool savePicture(const Picture &picture, QString *error);

private:
    Loaded damaged(const QString &path, const QString &why);

    QString m_dir;
};
