#pragma once

#include <QString>

#include <sys/types.h>

// The listening Unix socket of the control channel, made so that nobody else can reach it and
// nothing else is harmed: the socket file is created under a umask that leaves it owner-only
// (0600, never a moment wider), a path that holds anything else (a file, a folder, a symbolic
// link, another user's socket, the socket of a server still running) is refused and left as
// it is, and only a socket of this user's that nobody listens on any more (left by a server
// that was killed) is removed first. A symbolic link at the path is never followed. When the
// socket closes, its file is removed, if it is still the one made here.
class ControlSocket
{
public:
    ControlSocket() = default;
    ~ControlSocket();
    ControlSocket(const ControlSocket &) = delete;
    ControlSocket &operator=(const ControlSocket &) = delete;

    // False with a reason in one line ("control socket /run/quibbo/control: ...").
    bool open(const QString &path, QString *why);
    void close();
    int descriptor() const { return m_fd; }
    QString path() const { return m_path; }
    // The next waiting connection (non-blocking) and its user; -1 when none.
    int acceptOne(uid_t *uid);

private:
    QString m_path;
    int m_fd = -1;
    dev_t m_device = 0; // of the socket file made here
    ino_t m_inode = 0;
};
