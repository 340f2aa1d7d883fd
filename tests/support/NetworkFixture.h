#pragma once

// The network as tests see it: its statuses as short words, a server on a port the system
// chooses with raw clients joining it, and a client of a raw server played by the test.
#include "ColourCount.h"
#include "LoopbackClient.h"
#include "NetworkProbe.h"
#include "SessionProbe.h"
#include "Waits.h"
#include "canvas/Canvas.h"
#include "session/Network.h"
#include "session/RoomStatus.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>
#include <memory>
#include <vector>

inline const QString Waiting = QStringLiteral("waiting");
inline const QString Connected = QStringLiteral("connected");
inline const QString Disconnected = QStringLiteral("disconnected");

// A status in a word, and a count with its text as it came ("count 3").
inline QString statusWord(const RoomStatus &status)
{
    switch (status.kind) {
    case RoomStatus::Kind::Waiting:
        return Waiting;
    case RoomStatus::Kind::Connected:
        return Connected;
    case RoomStatus::Kind::Disconnected:
        return Disconnected;
    case RoomStatus::Kind::Count:
        return QStringLiteral("count ") + QString::fromLatin1(status.count);
    }
    return QString();
}

inline QString statusWord(const QVariant &argument)
{
    return statusWord(argument.value<RoomStatus>());
}

inline QString countStatus(int n)
{
    return QStringLiteral("count ") + QString::number(n);
}

inline QByteArray countLine(int n)
{
    return "300 " + QByteArray::number(n) + "\r\n";
}

inline QStringList texts(const QSignalSpy &spy)
{
    QStringList list;
    for (const QList<QVariant> &args : spy)
        list << statusWord(args.at(0));
    return list;
}

// Starts `net` as a client of host:port; the outcome comes later as events.
inline void startClient(Network &net, const QString &host, quint16 port)
{
    net.setRole(Role::Client);
    net.setServer(host);
    net.setPort(port);
    net.SockStart();
}

// Starts `net` as a server on a port the system chooses (ListeningPort() tells which).
inline bool startServer(Network &net)
{
    net.setRole(Role::Server);
    net.setPort(0);
    net.SockStart();
    return net.ListeningPort() != 0;
}

// The same for a whole session, as the window and the servers start one.
inline bool startServer(Session &session)
{
    session.setRole(Role::Server);
    session.setPort(0);
    session.start();
    return session.listeningPort() != 0;
}

// A raw client joined and holding its welcome (count line, then the replay ending with it).
inline std::unique_ptr<LoopbackClient> join(Network &net)
{
    const int count = net.ConnCount() + 1;
    auto client = std::make_unique<LoopbackClient>(net.ListeningPort());
    const QByteArray line = countLine(count);
    const bool ok = QTest::qWaitFor(
        [&] {
            return net.ConnCount() == count && client->received.endsWith(line) &&
                   client->received.size() > line.size();
        },
        WaitMs);
    return ok ? std::move(client) : nullptr;
}

// Listens, lets `count` raw clients join and takes their welcomes off, once each has heard
// the last count.
inline bool startWithClients(Network &net, std::vector<std::unique_ptr<LoopbackClient>> &clients,
                             int count)
{
    if (!startServer(net))
        return false;
    for (int i = 0; i < count; ++i) {
        clients.push_back(join(net));
        if (!clients.back())
            return false;
    }
    const QByteArray last = countLine(count + 1);
    for (auto &client : clients) {
        if (!QTest::qWaitFor([&] { return client->received.endsWith(last); }, WaitMs))
            return false;
        client->received.clear();
    }
    return true;
}

// A listening server session with raw clients in slots 1 and up.
struct ServerFixture
{
    Session session;
    Canvas &canvas = session.canvas();
    Network &net = SessionProbe::network(session);
    NetworkProbe probe{net};
    std::vector<std::unique_ptr<LoopbackClient>> clients;

    // Listens, lets `count` raw clients join and takes their welcomes off, once each has
    // heard the last count.
    bool start(int count = 0) { return startWithClients(net, clients, count); }

    // One more raw client, joined and holding its welcome; null when it is not counted.
    LoopbackClient *join()
    {
        clients.push_back(::join(net));
        return clients.back().get();
    }
    // Ends every connection and stops listening.
    void stop() { session.unload(); }

    LoopbackClient &client(int slot) { return *clients[size_t(slot - 1)]; }
    quint16 port() const { return net.ListeningPort(); }

    // A line the server sends to everybody and records: once it has reached `client`,
    // everything sent to that client before it has too.
    bool roundTrip(LoopbackClient &client, const QByteArray &marker = "999 marker\r\n")
    {
        net.SockSend(marker);
        return QTest::qWaitFor([&] { return client.received.endsWith(marker); }, WaitMs);
    }
};

// A client Network connected to a raw server played by the test.
struct ClientFixture
{
    QTcpServer peer;
    Canvas canvas;
    Network net{canvas};
    NetworkProbe probe{net};
    QTcpSocket *link = nullptr;
    QByteArray received; // what the client sent

    bool start()
    {
        if (!peer.listen(QHostAddress::LocalHost, 0))
            return false;
        QSignalSpy statuses(&net, &Network::statusChanged);
        startClient(net, QStringLiteral("127.0.0.1"), peer.serverPort());
        // The client says it is connected, and the test's server has the connection.
        const auto connected = [&] {
            for (const QList<QVariant> &args : statuses) {
                if (statusWord(args.at(0)) == Connected)
                    return true;
            }
            return false;
        };
        if (!QTest::qWaitFor([&] { return connected() && peer.hasPendingConnections(); }, WaitMs))
            return false;
        link = peer.nextPendingConnection();
        QObject::connect(link, &QTcpSocket::readyRead, link,
                         [this] { received += link->readAll(); });
        return true;
    }
};
