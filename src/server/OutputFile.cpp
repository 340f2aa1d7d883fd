/*
 * Wraps a POSIX file descriptor: open creates or truncates the file, write pushes the whole buffer
 * through, and close reports the close's own error. Each failure fills why from errno.
 */
#include "OutputFile.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

QString failedText(const QString &what, const QString &path)
{
    // Reads errno, so it must be called straight after the call that failed.
    return QStringLiteral("cannot %1 %2: %3")
        .arg(what, path, QString::fromLocal8Bit(std::strerror(errno)));
}

} // namespace

OutputFile::~OutputFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool OutputFile::open(const QString &path, QString *why)
{
    m_path = path;
    m_fd = ::open(QFile::encodeName(path).constData(),
                  O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0644);
    if (m_fd < 0) {
        *why = failedText(QStringLiteral("write"), path);
        return false;
    }
    return true;
}

bool OutputFile::write(const QByteArray &bytes, QString *why)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_fd, bytes.constData() + done, size_t(bytes.size() - done));
        // When a signal interrupts the call before it writes anything, the write is retried.
        if (n < 0 && errno == EINTR)
            continue;
        // A zero-byte write counts as a failure, so the loop cannot spin for ever.
        if (n <= 0) {
            *why = failedText(QStringLiteral("write"), m_path);
            return false;
        }
        done += n;
    }
    return true;
}

bool OutputFile::close(QString *why)
{
    const int fd = m_fd;
    // Cleared first, so the destructor never closes the descriptor again, even when close fails.
    m_fd = -1;
    if (fd >= 0 && ::close(fd) != 0) {
        *why = failedText(QStringLiteral("write"), m_path);
        return false;
    }
    return true;
}
