#pragma once

// A server process with its control socket, quibbo-ctl run against it, and a raw client of the
// socket that does what quibbo-ctl would not.
#include "ServerProcess.h"
#include "Waits.h"

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

struct CtlResult
{
    int status = -2; // -1: it did not exit normally; -2: it did not end
    QByteArray out;
    QByteArray err;
};

// quibbo-ctl ($QUIBBO_CTL_BIN) with these arguments, run to its end; `asUser` >= 0 runs it as
// that user.
inline CtlResult runCtl(const QStringList &args, int asUser = -1)
{
    QProcess process;
    process.setProcessEnvironment(headlessEnvironment());
    if (asUser >= 0) {
        process.setChildProcessModifier([asUser] {
            if (::setgid(gid_t(asUser)) != 0 || ::setuid(uid_t(asUser)) != 0)
                ::_exit(99);
        });
    }
    process.start(qEnvironmentVariable("QUIBBO_CTL_BIN"), args);
    CtlResult result;
    if (!process.waitForFinished(WaitMs)) {
        process.kill();
        process.waitForFinished(WaitMs);
        return result;
    }
    result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

inline QByteArray described(const CtlResult &result)
{
    return "status " + QByteArray::number(result.status) + ", stdout '" + result.out +
           "', stderr '" + result.err + "'";
}

// A server process with its control socket in a folder of its own.
class ModeratedServer : public ServerProcess
{
public:
    using ServerProcess::ServerProcess;

    bool startModerated(const QStringList &options = {})
    {
        return m_dir.isValid() &&
               start(options + QStringList{QStringLiteral("--control"), controlPath()}) &&
               waitForLog("control socket at");
    }
    QString controlPath() const { return m_dir.filePath(QStringLiteral("control")); }
    QString folder() const { return m_dir.path(); }
    CtlResult ctl(const QStringList &command)
    {
        return runCtl(QStringList{QStringLiteral("--control"), controlPath()} + command);
    }

private:
    QTemporaryDir m_dir;
};

// One line of `peers`.
struct PeerLine
{
    int id = 0;
    QString kind;
    QString address;
    QDateTime joined;
    qint64 lines = -1;
    QString throttled;
};

inline QList<PeerLine> peerLines(const QByteArray &out)
{
    QList<PeerLine> peers;
    for (const QByteArray &line : out.split('\n')) {
        if (line.isEmpty())
            continue;
        const QList<QByteArray> fields = line.split(' ');
        PeerLine peer;
        if (fields.size() == 6) {
            peer.id = fields[0].toInt();
            peer.kind = QString::fromLatin1(fields[1]);
            peer.address = QString::fromLatin1(fields[2]);
            peer.joined = QDateTime::fromString(QString::fromLatin1(fields[3]), Qt::ISODate);
            peer.lines = fields[4].toLongLong();
            peer.throttled = QString::fromLatin1(fields[5]);
        }
        peers << peer;
    }
    return peers;
}

// A client of the control socket that does what quibbo-ctl would not: sends too much, sends
// nothing, never reads.
class UnixClient
{
public:
    explicit UnixClient(const QString &path)
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~UnixClient()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool ok() const { return m_fd >= 0; }
    bool send(const QByteArray &data)
    {
        return ::send(m_fd, data.constData(), size_t(data.size()), MSG_NOSIGNAL) == data.size();
    }
    // Everything until the server ends the connection; false when it does not within WaitMs.
    bool readToEnd(QByteArray *data)
    {
        QElapsedTimer clock;
        clock.start();
        char chunk[4096];
        while (clock.elapsed() < WaitMs) {
            pollfd ready{m_fd, POLLIN, 0};
            if (::poll(&ready, 1, 50) <= 0)
                continue;
            const ssize_t got = ::recv(m_fd, chunk, sizeof chunk, 0);
            if (got > 0) {
                data->append(chunk, qsizetype(got));
                continue;
            }
            return got == 0 || errno == ECONNRESET;
        }
        return false;
    }

private:
    int m_fd = -1;
};
