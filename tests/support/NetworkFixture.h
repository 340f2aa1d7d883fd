#pragma once

// Connection control as tests see it: the status texts, a server on a free port, raw clients
// joining it.
#include "FreePort.h"
#include "LoopbackClient.h"
#include "net/Network.h"

#include <QSignalSpy>
#include <QtTest>
#include <memory>

inline constexpr int WaitMs = 5000;
inline const QString Waiting = QStringLiteral("接続待機中");
inline const QString Connected = QStringLiteral("接続中");
inline const QString Disconnected = QStringLiteral("切断しました");

inline QString countStatus(int n)
{
    return QString::number(n) + QStringLiteral(" 人接続中");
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
    net.Mode = 0;
    net.Server = host;
    net.Port = port;
    net.SockStart();
}

inline bool startServer(Network &net)
{
    net.Mode = 1;
    net.Port = freePort();
    net.SockStart();
    return net.ListeningPort() == net.Port;
}

// A raw client joined and holding its welcome (count line, then the replay ending with it).
inline std::unique_ptr<RawClient> join(Network &net)
{
    const int count = net.ConnCount() + 1;
    auto client = std::make_unique<RawClient>(net.ListeningPort());
    const QByteArray line = "300 " + QByteArray::number(count) + "\r\n";
    const bool ok = QTest::qWaitFor(
        [&] {
            return net.ConnCount() == count && client->received.endsWith(line) &&
                   client->received.size() > line.size();
        },
        WaitMs);
    return ok ? std::move(client) : nullptr;
}
