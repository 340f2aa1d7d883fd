#pragma once

#include "ControlConnection.h"
#include "ControlDesk.h"
#include "ControlSocket.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <sys/types.h>

class QSocketNotifier;
class Session;

// The host's control channel of a server (--control PATH): a Unix socket, owner-only, on which
// quibbo-ctl asks for one command per connection (see ControlDesk). Only this server's user
// and root are served; at most MaxClients connections are open at a time, each bounded as
// ControlConnection says. What happens is reported for the log.
class ControlServer : public QObject
{
    Q_OBJECT
public:
    static constexpr int MaxClients = 8;

    explicit ControlServer(Session &session, QObject *parent = nullptr);
    ~ControlServer() override;

    // Opens the socket; false with a reason in one line.
    bool listen(const QString &path, QString *why);
    QString path() const { return m_socket.path(); }
    // Connections open now.
    int clients() const { return m_clients; }

signals:
    void listening(const QString &path);
    void refused(ControlRefusal why, uint uid);
    // A command that changes the room, as its user asked for it.
    void commandRun(uint uid, const QString &command);

private:
    void onReadable();
    void onRequest(ControlConnection *connection, const QByteArray &line);

    ControlSocket m_socket;
    ControlDesk m_desk;
    QSocketNotifier *m_notifier = nullptr;
    QTimer m_rest; // out of descriptors: accepting waits a moment
    int m_clients = 0;
};
