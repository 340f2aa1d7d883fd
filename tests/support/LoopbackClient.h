#pragma once

#include <QByteArray>
#include <QTcpSocket>

// A client that only speaks the wire protocol and keeps everything it receives.
struct RawClient
{
    QTcpSocket socket;
    QByteArray received;

    explicit RawClient(quint16 port)
    {
        QObject::connect(&socket, &QTcpSocket::readyRead, &socket,
                         [this] { received += socket.readAll(); });
        socket.connectToHost(QHostAddress::LocalHost, port);
    }
    bool gone() const { return socket.state() == QAbstractSocket::UnconnectedState; }
};
