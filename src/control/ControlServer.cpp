/*
 * Accepts connections on the control socket, turns away those that are not allowed, and gives each
 * accepted one a ControlConnection whose request the desk parses and runs. The notifier on the
 * listening descriptor drives onReadable, which accepts until no connection is waiting. On other
 * accept errors the notifier is paused and the rest timer resumes it. The client count goes up for
 * each connection and down on its finished signal, which keeps open connections at MaxClients or
 * fewer.
 */
#include "ControlServer.h"

#include "ControlCommand.h"
#include "ControlReply.h"

#include <QSocketNotifier>

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The pause, in milliseconds, before accepting again after an accept error other than nothing
// waiting.
constexpr int RestMs = 100;

} // namespace

ControlServer::ControlServer(Session &session, QObject *parent) : QObject(parent), m_desk(session)
{
    m_rest.setSingleShot(true);
    // Calling onReadable straight after re-enabling retries at once, without waiting for a new
    // readiness signal.
    connect(&m_rest, &QTimer::timeout, this, [this] {
        if (m_notifier)
            m_notifier->setEnabled(true);
        onReadable();
    });
}

ControlServer::~ControlServer()
{
    delete m_notifier;
    m_socket.close(); // the socket file goes with it
}

bool ControlServer::listen(const QString &path, QString *why)
{
    // listen may be called again: the old notifier goes before open replaces the socket.
    delete m_notifier;
    m_notifier = nullptr;
    if (!m_socket.open(path, why))
        return false;
    m_notifier = new QSocketNotifier(qintptr(m_socket.descriptor()), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &ControlServer::onReadable);
    emit listening(path);
    return true;
}

void ControlServer::onReadable()
{
    for (;;) {
        uid_t uid = 0;
        const int fd = m_socket.acceptOne(&uid);
        if (fd < 0) {
            // acceptOne returns -1 both when no connection waits and on real errors; errno tells
            // them apart.
            if (errno != EAGAIN && errno != EWOULDBLOCK && m_notifier) {
                // Out of descriptors or memory: the waiting connection stays waiting.
                m_notifier->setEnabled(false);
                m_rest.start(RestMs);
            }
            return;
        }
        // A refused client gets one failed reply, sent without waiting for the result. Its
        // descriptor is closed here because no ControlConnection owns it.
        const auto turnAway = [&](ControlRefusal why, const QString &text) {
            const QByteArray reply = ControlReply::failed(text).encode();
            (void)::send(fd, reply.constData(), size_t(reply.size()), MSG_NOSIGNAL);
            ::close(fd);
            emit refused(why, uint(uid));
        };
        // The peer's uid is compared with this process's effective uid; uid 0 is served as well.
        if (uid != ::geteuid() && uid != 0) {
            turnAway(ControlRefusal::NotPermitted, QStringLiteral("not permitted"));
            continue;
        }
        if (m_clients >= MaxClients) {
            turnAway(ControlRefusal::TooManyClients,
                     QStringLiteral("busy: %1 control connections are open").arg(MaxClients));
            continue;
        }
        auto *connection = new ControlConnection(fd, uid, this);
        ++m_clients;
        connect(connection, &ControlConnection::finished, this, [this] { --m_clients; });
        connect(
            connection, &ControlConnection::refused, this,
            [this, connection](ControlRefusal why) { emit refused(why, uint(connection->uid())); });
        connect(connection, &ControlConnection::request, this,
                [this, connection](const QByteArray &line) { onRequest(connection, line); });
    }
}

void ControlServer::onRequest(ControlConnection *connection, const QByteArray &line)
{
    QString why;
    const std::optional<ControlCommand> command = ControlCommand::parse(line, &why);
    if (!command) {
        // A request that does not parse is answered with a usage reply that carries the parse's
        // reason.
        connection->reply(ControlReply::usage(why).encode());
        return;
    }
    // Only changes are reported, as the rebuilt line without its newline, with default minutes
    // written out. The report comes before the desk runs the command, so it is made even when the
    // run fails.
    if (command->changesRoom())
        emit commandRun(uint(connection->uid()), QString::fromLatin1(command->line().trimmed()));
    connection->reply(m_desk.run(*command).encode());
}
