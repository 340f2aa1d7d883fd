#pragma once

// A browser peer as the protocol sees it: a QWebSocket that opens ws://127.0.0.1:PORT/ws with
// an Origin header and keeps every text message it receives.
#include <QByteArray>
#include <QNetworkRequest>
#include <QStringList>
#include <QUrl>
#include <QWebSocket>
#include <QtTest>

struct WebClient
{
    QWebSocket socket;
    QStringList received;
    bool everConnected = false;
    bool gone = false;

    // `origin` empty: no Origin header at all. `path` is where the WebSocket is asked for.
    WebClient(quint16 port, const QString &origin, const QString &path = QStringLiteral("/ws"))
        : socket(origin)
    {
        QObject::connect(&socket, &QWebSocket::textMessageReceived, &socket,
                         [this](const QString &message) { received << message; });
        QObject::connect(&socket, &QWebSocket::connected, &socket,
                         [this] { everConnected = true; });
        QObject::connect(&socket, &QWebSocket::disconnected, &socket, [this] { gone = true; });
        socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1%2").arg(port).arg(path)));
    }

    static QString ownOrigin(quint16 port)
    {
        return QStringLiteral("http://127.0.0.1:%1").arg(port);
    }

    bool connected() const { return socket.state() == QAbstractSocket::ConnectedState; }
    // Waits until `text` has arrived as a message of its own.
    bool waitFor(const QString &text, int ms = 10000)
    {
        return QTest::qWaitFor([&] { return received.contains(text); }, ms);
    }
    bool waitForEnd(int ms = 10000)
    {
        return QTest::qWaitFor([&] { return gone; }, ms);
    }
};
