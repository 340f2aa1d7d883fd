#pragma once

// Files planted in a state folder in place of picture.png or ring.dat, as a hostile or broken
// system might leave them.
#include <QByteArray>
#include <QFile>
#include <QtEndian>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace HostileState {

enum class Plant
{
    LinkOutside,  // a symbolic link to a good file outside the folder
    DanglingLink, // a symbolic link to nothing
    Bomb,         // a PNG of the right size whose image data inflates far beyond it
    HugeHeader,   // a PNG whose header claims 30000 x 30000 pixels
    Oversized,    // a good file with 4 MB more behind it
    Sparse,       // a good file with a hole behind it: 16 GiB that take no disk
    Truncated,    // a good file cut in half
    Directory,    // a folder of that name
    Fifo          // a named pipe, which nobody ever writes to
};

inline QByteArray bigEndian(quint32 value)
{
    char bytes[4];
    qToBigEndian(value, bytes);
    return QByteArray(bytes, 4);
}

inline QByteArray pngChunk(const QByteArray &type, const QByteArray &data)
{
    const QByteArray body = type + data;
    const uLong crc =
        ::crc32(0, reinterpret_cast<const Bytef *>(body.constData()), uInt(body.size()));
    return bigEndian(quint32(data.size())) + body + bigEndian(quint32(crc));
}

// A zlib stream of `size` zero bytes, made without ever holding them.
inline QByteArray deflatedZeros(qint64 size)
{
    z_stream stream{};
    if (deflateInit(&stream, Z_BEST_COMPRESSION) != Z_OK)
        return QByteArray();
    static const QByteArray zeros(256 * 1024, '\0');
    QByteArray out;
    char buffer[64 * 1024];
    qint64 left = size;
    int flush = Z_NO_FLUSH;
    do {
        const qint64 now = qMin<qint64>(left, zeros.size());
        left -= now;
        stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(zeros.constData()));
        stream.avail_in = uInt(now);
        flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        do {
            stream.next_out = reinterpret_cast<Bytef *>(buffer);
            stream.avail_out = sizeof buffer;
            deflate(&stream, flush);
            out.append(buffer, qsizetype(sizeof buffer - stream.avail_out));
        } while (stream.avail_out == 0);
    } while (flush != Z_FINISH);
    deflateEnd(&stream);
    return out;
}

// A well-formed 8-bit RGB PNG of width x height, every CRC right, whose image data inflates
// to `inflated` bytes of zeros (black rows, then far more than the rows), in 8 KiB IDATs.
inline QByteArray pngBomb(int width, int height, qint64 inflated)
{
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    png += pngChunk("IHDR", bigEndian(quint32(width)) + bigEndian(quint32(height)) +
                                QByteArray("\x08\x02\0\0\0", 5));
    const QByteArray data = deflatedZeros(inflated);
    for (qsizetype at = 0; at < data.size(); at += 8192)
        png += pngChunk("IDAT", data.mid(at, 8192));
    return png + pngChunk("IEND", QByteArray());
}

// The bomb the state folder tests plant: 128 MiB of image data in about 130 KB, below the
// size any picture file may have, so only the reader itself can stop it.
inline const QByteArray &pictureBomb()
{
    static const QByteArray bomb = pngBomb(481, 271, qint64(128) * 1024 * 1024);
    return bomb;
}

inline bool writeBytes(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size() && file.flush();
}

inline bool extend(const QString &path, qint64 size)
{
    return ::truncate(QFile::encodeName(path).constData(), off_t(size)) == 0;
}

// Puts a file of that kind at path. good is what a sound file there would hold; a link
// points to outside, which is given good as well.
inline bool plant(Plant kind, const QString &path, const QByteArray &good, const QString &outside)
{
    const QByteArray name = QFile::encodeName(path);
    switch (kind) {
    case Plant::LinkOutside:
        return writeBytes(outside, good) && QFile::link(outside, path);
    case Plant::DanglingLink:
        return ::symlink(QFile::encodeName(outside + ".gone").constData(), name.constData()) == 0;
    case Plant::Bomb:
        return writeBytes(path, pictureBomb());
    case Plant::HugeHeader:
        return writeBytes(path, pngBomb(30000, 30000, 64 * 1024));
    case Plant::Oversized:
        return writeBytes(path, good + QByteArray(4 * 1024 * 1024, 'x'));
    case Plant::Sparse:
        return writeBytes(path, good) && extend(path, qint64(16) * 1024 * 1024 * 1024);
    case Plant::Truncated:
        return writeBytes(path, good.left(good.size() / 2));
    case Plant::Directory:
        return ::mkdir(name.constData(), 0700) == 0;
    case Plant::Fifo:
        return ::mkfifo(name.constData(), 0600) == 0;
    }
    return false;
}

// The permission bits of what is at path, the link itself for a link; -1 when nothing is.
inline int modeOf(const QString &path)
{
    struct stat status;
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return -1;
    return int(status.st_mode & 07777);
}

} // namespace HostileState

Q_DECLARE_METATYPE(HostileState::Plant)
