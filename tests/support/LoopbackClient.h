#pragma once

#include "canvas/Canvas.h"

#include <QByteArray>
#include <QImage>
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

// Whether nothing has been drawn on the picture (or it was cleared since).
inline bool isWhite(const Canvas &canvas)
{
    const QImage &picture = canvas.picture();
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (picture.pixel(x, y) != qRgb(255, 255, 255))
                return false;
    return true;
}
