#include "StateFile.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace StateFile {

namespace {

// Closes the descriptor when it goes.
class Descriptor
{
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;

    int get() const { return m_fd; }
    // Closes now, for a write whose last error may only come with the close.
    bool close()
    {
        const int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0;
    }

private:
    int m_fd;
};

QString lastError()
{
    return qt_error_string(errno);
}

Contents refused(const QString &why)
{
    return {Contents::Status::Refused, QByteArray(), why};
}

bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

// A new file named after base with a random ending, made with O_EXCL, so that nothing that
// was there before (a link, a file planted in the folder) is opened; -1 when none could be.
int createFresh(const QString &base, QString *path)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        *path = base + QStringLiteral(".new-") +
                QString::number(QRandomGenerator::global()->generate(), 16);
        const int fd = ::open(QFile::encodeName(*path).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

bool writeAll(int fd, const QByteArray &data)
{
    const char *at = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, at, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        at += written;
        left -= written;
    }
    return true;
}

} // namespace

Contents read(const QString &path, qint64 maxSize)
{
    // O_NONBLOCK: a FIFO in the file's place would hold up the open until a writer came.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT)
            return {};
        if (errno == ELOOP)
            return refused(QStringLiteral("a symbolic link, not followed"));
        return refused(QStringLiteral("cannot be opened: ") + lastError());
    }
    Descriptor file(fd);
    struct stat status;
    if (::fstat(fd, &status) != 0)
        return refused(QStringLiteral("cannot be read: ") + lastError());
    if (!S_ISREG(status.st_mode))
        return refused(QStringLiteral("not a regular file"));
    const auto tooLarge = [&] {
        return refused(QStringLiteral("too large (more than %1 bytes)").arg(maxSize));
    };
    if (status.st_size > maxSize)
        return tooLarge();

    // The file may grow while it is read: reading one byte past the bound tells.
    QByteArray data(qsizetype(status.st_size) + 1, Qt::Uninitialized);
    qsizetype have = 0;
    for (;;) {
        if (have == data.size())
            data.resize(qsizetype(qMin<qint64>(qint64(data.size()) * 2, maxSize + 1)));
        const ssize_t got = ::read(fd, data.data() + have, size_t(data.size() - have));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return refused(QStringLiteral("cannot be read: ") + lastError());
        if (got == 0)
            break;
        have += got;
        if (have > maxSize)
            return tooLarge();
    }
    data.truncate(have);
    return {Contents::Status::Read, data, QString()};
}

bool write(const QString &path, const QByteArray &data, QString *error)
{
    QString temporary;
    Descriptor file(createFresh(path, &temporary));
    if (file.get() < 0)
        return fail(error, QStringLiteral("cannot write %1: %2").arg(temporary, lastError()));
    if (!writeAll(file.get(), data) || ::fsync(file.get()) != 0 || !file.close()) {
        const QString why = lastError();
        ::unlink(QFile::encodeName(temporary).constData());
        return fail(error, QStringLiteral("cannot write %1: %2").arg(temporary, why));
    }
    // rename() replaces the name itself: a link at path is replaced, its target untouched.
    if (::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) !=
        0) {
        const QString why = lastError();
        ::unlink(QFile::encodeName(temporary).constData());
        return fail(error, QStringLiteral("cannot write %1: %2").arg(path, why));
    }
    return true;
}

bool probe(const QString &dir, QString *error)
{
    QString path;
    Descriptor file(createFresh(QDir(dir).filePath(QStringLiteral(".write-test")), &path));
    if (file.get() < 0)
        return fail(error, lastError());
    const bool written = writeAll(file.get(), QByteArrayLiteral("ok\n")) && file.close();
    const QString why = lastError();
    ::unlink(QFile::encodeName(path).constData());
    return written || fail(error, why);
}

bool moveAside(const QString &path, const QString &aside, bool *taken)
{
    const QByteArray from = QFile::encodeName(path);
    const QByteArray to = QFile::encodeName(aside);
    *taken = false;
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno == EINVAL || errno == ENOSYS) {
        // A file system without RENAME_NOREPLACE: a second name, then the first removed.
        // linkat() without AT_SYMLINK_FOLLOW names a link itself, not its target.
        if (::linkat(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), 0) == 0) {
            if (::unlink(from.constData()) == 0)
                return true;
            ::unlink(to.constData());
            return false;
        }
    }
    *taken = errno == EEXIST;
    return false;
}

} // namespace StateFile
