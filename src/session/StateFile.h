#pragma once

#include <QByteArray>
#include <QString>

// The state folder's files, opened without trusting what lies in the folder: a symbolic link
// in a file's place is never followed (O_NOFOLLOW), only a regular file is read and never
// more of it than a bound, and a new file is made exclusively (O_EXCL), owner-only (0600),
// then renamed into place.
namespace StateFile {

struct Contents
{
    enum class Status
    {
        Missing, // no file of that name
        Read,    // data holds it
        Refused  // why says what is wrong with it
    };
    Status status = Status::Missing;
    QByteArray data;
    QString why;
};

// The bytes of the regular file at path, at most maxSize of them: a larger file is refused
// without being read.
Contents read(const QString &path, qint64 maxSize);

// Writes data to a new file beside path, flushes it to the disk and renames it over path, so
// a reader finds the old file or the new one. Whatever is at path (a link too) is replaced,
// never written through.
bool write(const QString &path, const QByteArray &data, QString *error);

// Proves that files can be made and written in dir: a fresh one, removed again.
bool probe(const QString &dir, QString *error);

// Renames path, a link itself and never its target, to aside unless that name is taken.
// False when it was not moved; *taken then tells a name clash from an impossible rename.
bool moveAside(const QString &path, const QString &aside, bool *taken);

} // namespace StateFile
