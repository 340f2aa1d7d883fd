#include "ControlConnection.h"

#include "ControlCommand.h"
#include "ControlReply.h"

#include <QSocketNotifier>

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

ControlConnection::ControlConnection(int descriptor, uid_t uid, QObject *parent)
    : QObject(parent), m_fd(descriptor), m_uid(uid)
{
    m_reader = new QSocketNotifier(qintptr(m_fd), QSocketNotifier::Read, this);
    m_writer = new QSocketNotifier(qintptr(m_fd), QSocketNotifier::Write, this);
    m_writer->setEnabled(false);
    connect(m_reader, &QSocketNotifier::activated, this, &ControlConnection::onReadable);
    connect(m_writer, &QSocketNotifier::activated, this, &ControlConnection::onWritable);
    m_timeout.setSingleShot(true);
    connect(&m_timeout, &QTimer::timeout, this, [this] {
        emit refused(ControlRefusal::TimedOut);
        finish();
    });
    m_timeout.start(TimeoutMs);
}

ControlConnection::~ControlConnection()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void ControlConnection::reply(const QByteArray &bytes)
{
    if (m_finished || m_replied)
        return;
    m_replied = true;
    m_out = bytes;
    m_sent = 0;
    writeSome();
}

void ControlConnection::onReadable()
{
    char chunk[512];
    for (;;) {
        const ssize_t got = ::recv(m_fd, chunk, sizeof chunk, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        if (got <= 0) {
            // The client has gone (or closed its side before asking): nothing more to do
            // unless a reply is still on its way.
            m_reader->setEnabled(false);
            if (!m_replied || m_sent == m_out.size())
                finish();
            return;
        }
        if (m_asked)
            continue; // after the request: dropped, so the close is orderly
        m_in.append(chunk, qsizetype(got));
        const qsizetype newline = m_in.indexOf('\n');
        if (newline >= 0 && newline < ControlCommand::MaxLine) {
            m_asked = true;
            QByteArray line = m_in.left(newline);
            if (line.endsWith('\r'))
                line.chop(1);
            m_in.clear();
            emit request(line); // may reply at once
            if (m_finished)
                return;
            continue;
        }
        if (m_in.size() >= ControlCommand::MaxLine) {
            m_asked = true;
            m_in.clear();
            emit refused(ControlRefusal::LineTooLong);
            reply(ControlReply::usage(QStringLiteral("a request has at most %1 bytes")
                                          .arg(ControlCommand::MaxLine - 1))
                      .encode());
            if (m_finished)
                return;
        }
    }
}

void ControlConnection::onWritable()
{
    writeSome();
}

void ControlConnection::writeSome()
{
    while (m_sent < m_out.size()) {
        const ssize_t sent =
            ::send(m_fd, m_out.constData() + m_sent, size_t(m_out.size() - m_sent), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            m_writer->setEnabled(true);
            return;
        }
        if (sent <= 0) {
            finish();
            return;
        }
        m_sent += sent;
    }
    m_writer->setEnabled(false);
    // All sent: our side ends; the client reads to the end and closes, and what it still
    // sends is read and dropped until then (the timeout bounds the wait).
    ::shutdown(m_fd, SHUT_WR);
    if (!m_reader->isEnabled())
        finish();
}

void ControlConnection::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    m_timeout.stop();
    m_reader->setEnabled(false);
    m_writer->setEnabled(false);
    ::close(m_fd);
    m_fd = -1;
    emit finished(); // its place is free before the next connection is looked at
    deleteLater();
}
