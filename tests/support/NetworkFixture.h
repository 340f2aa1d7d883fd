#pragma once

// The network as tests see it: the status texts, a server on a port the system chooses with
// raw clients joining it, and a client of a raw server played by the test.
#include "ColourCount.h"
#include "LoopbackClient.h"
#include "NetworkProbe.h"
#include "canvas/Canvas.h"
#include "net/Network.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>
#include <memory>
#include <vector>

inline constexpr int WaitMs = 10000;
inline const QString Waiting = QStringLiteral("接続待機中");
inline const QString Connected = QStringLiteral("接続中");
inline const QString Disconnected = QStringLiteral("切断しました");

inline QString countStatus(int n)
{
    return QString::number(n) + QStringLiteral(" 人接続中");
}

inline QByteArray countLine(int n)
{
    return "300 " + QByteArray::number(n) + "\r\n";
}

inline QStringList texts(const QSignalSpy &spy)
{
    QStringList list;
    for (const QList<QVariant> &args : spy)
        list << args.at(0).toString();
    return list;
}

// Starts `net` as a client of host:port; the outcome comes later as events.
inline void startClient(Network &net, const QString &host, quint16 port)
{
    net.setMode(0);
    net.setServer(host);
    net.setPort(port);
    net.SockStart();
}

// Starts `net` as a server on a port the system chooses (ListeningPort() tells which).
inline bool startServer(Network &net)
{
    net.setMode(1);
    net.setPort(0);
    net.SockStart();
    return net.ListeningPort() != 0;
}

// A raw client joined and holding its welcome (count line, then the replay ending with it).
inline std::unique_ptr<RawClient> join(Network &net)
{
    const int count = net.ConnCount() + 1;
    auto client = std::make_unique<RawClient>(net.ListeningPort());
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
inline bool startWithClients(Network &net, std::vector<std::unique_ptr<RawClient>> &clients,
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

// A listening server with raw clients in slots 1 and up.
struct ServerFixture
{
    Canvas canvas;
    Network net{canvas};
    NetworkProbe probe{net};
    std::vector<std::unique_ptr<RawClient>> clients;

    // Listens, lets `count` raw clients join and takes their welcomes off, once each has
    // heard the last count.
    bool start(int count = 0) { return startWithClients(net, clients, count); }

    RawClient &client(int slot) { return *clients[size_t(slot - 1)]; }
    quint16 port() const { return net.ListeningPort(); }

    // A line the server sends to everybody and records: once it has reached `client`,
    // everything sent to that client before it has too.
    bool roundTrip(RawClient &client, const QByteArray &marker = "999 marker\r\n")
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
        startClient(net, QStringLiteral("127.0.0.1"), peer.serverPort());
        if (!QTest::qWaitFor(
                [&] { return peer.hasPendingConnections() && probe.SlotState(0) == 7; }, WaitMs))
            return false;
        link = peer.nextPendingConnection();
        QObject::connect(link, &QTcpSocket::readyRead, link,
                         [this] { received += link->readAll(); });
        return true;
    }
};
