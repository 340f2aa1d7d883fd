#pragma once

// An HTTP client for tests of the page server running in the test's own process: it sends
// bytes exactly as given (pipelined, oversized, unfinished), keeps everything it receives and
// takes whole answers off the front one by one. Every wait runs the event loop, so the server
// in the same process goes on meanwhile.
#include "Waits.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QMap>
#include <QTcpSocket>
#include <QtTest>

// Runs the event loop until `done` holds, for at most `ms`; unlike QTest::qWaitFor it does not
// sleep between events, so a server in the same process serves at full speed meanwhile.
template <typename Predicate> bool waitUntil(Predicate done, int ms = WaitMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        const qint64 left = ms - clock.elapsed();
        if (left <= 0)
            return done();
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, int(qMin<qint64>(left, 50)));
    }
    return true;
}

struct HttpAnswer
{
    int status = 0;
    QMap<QByteArray, QByteArray> fields; // names in lower case
    QByteArray body;
};

// Takes one whole answer from the front of `data`; false (and `data` untouched) while it is
// not all there. `head`: the answer to a HEAD request, which has no body.
inline bool takeAnswer(QByteArray &data, bool head, HttpAnswer *answer)
{
    const qsizetype end = data.indexOf("\r\n\r\n");
    if (end < 0)
        return false;
    HttpAnswer taken;
    const QList<QByteArray> lines = data.left(end).split('\n');
    taken.status = lines.first().split(' ').value(1).toInt();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        taken.fields.insert(lines[i].left(colon).trimmed().toLower(),
                            lines[i].mid(colon + 1).trimmed());
    }
    const qsizetype length = head ? 0 : taken.fields.value("content-length", "0").toLongLong();
    if (data.size() < end + 4 + length)
        return false;
    taken.body = data.mid(end + 4, length);
    data.remove(0, end + 4 + length);
    *answer = taken;
    return true;
}

class HttpPeer
{
public:
    explicit HttpPeer(quint16 port)
    {
        QObject::connect(&socket, &QTcpSocket::readyRead, &socket,
                         [this] { received += socket.readAll(); });
        socket.connectToHost(QHostAddress::LocalHost, port);
    }

    bool connected() { return socket.waitForConnected(WaitMs); }
    void send(const QByteArray &bytes) { socket.write(bytes); }
    // Waits for the next whole answer and takes it.
    bool next(HttpAnswer *answer, bool head = false)
    {
        return waitUntil([&] { return takeAnswer(received, head, answer); });
    }
    // Waits until the server has ended the connection.
    bool waitForEnd(int ms = WaitMs)
    {
        return QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::UnconnectedState; },
                               ms);
    }
    bool open() const { return socket.state() == QAbstractSocket::ConnectedState; }

    QTcpSocket socket;
    QByteArray received;
};
