#pragma once

// A browser peer as the protocol sees it: a QWebSocket that opens ws://127.0.0.1:PORT/ws with
// an Origin header and keeps every line of the text messages it receives (a message holds
// whole lines, each ending with CR LF; they are kept without it), as the page splits them.
#include "Waits.h"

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
    int messages = 0;     // text messages, each holding one line or more
    bool unended = false; // a message ended inside a line
    bool everConnected = false;
    bool gone = false;

    // `origin` empty: no Origin header at all. `path` is where the WebSocket is asked for.
    WebClient(quint16 port, const QString &origin, const QString &path = QStringLiteral("/ws"))
        : socket(origin)
    {
        QObject::connect(&socket, &QWebSocket::textMessageReceived, &socket,
                         [this](const QString &message) {
                             ++messages;
                             QStringList lines = message.split(QLatin1Char('\n'));
                             if (!lines.last().isEmpty())
                                 unended = true; // the server never cuts a line
                             lines.removeLast();
                             for (QString &line : lines) {
                                 if (line.endsWith(QLatin1Char('\r')))
                                     line.chop(1);
                                 received << line;
                             }
                         });
        QObject::connect(&socket, &QWebSocket::connected, &socket,
                         [this] { everConnected = true; });
        QObject::connect(&socket, &QWebSocket::disconnected, &socket, [this] { gone = true; });
        socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1%2").arg(port).arg(path)));
    }

    static QString ownOrigin(quint16 port)
    {
        return QStringLiteral("http://127.0.0.1:%1").arg(port);
    }

    // Waits until the WebSocket is open; false when it is refused or takes too long.
    bool connected()
    {
        const auto open = [&] { return socket.state() == QAbstractSocket::ConnectedState; };
        return QTest::qWaitFor([&] { return open() || gone; }, WaitMs) && open();
    }
    // Waits until `text` has arrived as a message of its own.
    bool waitForLine(const QString &text)
    {
        return QTest::qWaitFor([&] { return received.contains(text); }, WaitMs);
    }
    bool waitForEnd()
    {
        return QTest::qWaitFor([&] { return gone; }, WaitMs);
    }
};
