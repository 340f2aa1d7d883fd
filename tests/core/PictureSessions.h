#pragma once

// Shared by the picture replay tests: random sessions of every kind of line, pictures drawn
// by the ordinary receive path, and newcomers that join over real sockets.
#include "../support/NetworkFixture.h"
#include "../support/NetworkProbe.h"
#include "canvas/Canvas.h"
#include "canvas/ToolState.h"
#include "protocol/MessageComposer.h"

#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>
#include <functional>

// Replays of a few megabytes may take a while under a sanitizer.
inline constexpr int LongWaitMs = 60000;
// A count no test room reaches: its status marks the end of what a newcomer was sent.
inline const QByteArray Marker = "300 77\r\n";

// One random line of any kind: freehand steps, straight lines, ellipses, outlined and filled
// boxes; the menu's pens and odd ones; palette and arbitrary colours; partly off the canvas.
inline QByteArray randomLine(QRandomGenerator &random)
{
    static const int pens[] = {1, 1, 5, 10, 2, 3, 7, 15};
    const int pen = pens[random.bounded(8)];
    const quint32 colour = random.bounded(2) ? ToolState::PaletteColour(1 + random.bounded(16))
                                             : random.bounded(0x1000000);
    const auto x = [&] { return float(random.bounded(-120, 600)); };
    const auto y = [&] { return float(random.bounded(-80, 350)); };
    switch (random.bounded(6)) {
    case 0:
    case 1: {
        const qint32 x1 = qint32(x());
        const qint32 y1 = qint32(y());
        return Protocol::ComposeFreehandStep(x1, y1, x1 + float(random.bounded(-60, 61)) / 8,
                                             y1 + float(random.bounded(-60, 61)) / 8, colour, pen);
    }
    case 2:
        return Protocol::ComposeStraightLine(x(), y(), x(), y(), colour, pen);
    case 3:
        return Protocol::ComposeEllipse(x(), y(), random.bounded(300) / 2.0,
                                        float(random.bounded(1, 400)) / 100, colour, pen);
    default:
        return Protocol::ComposeBox(x(), y(), float(random.bounded(-100, 250)),
                                    float(random.bounded(-80, 150)), random.bounded(2) == 0, colour,
                                    pen);
    }
}

// `lines` drawing lines, a clear after every `clearEvery` of them (none for 0).
inline QByteArray randomSession(quint32 seed, int lines, int clearEvery)
{
    QRandomGenerator random(seed);
    QByteArray session;
    for (int i = 1; i <= lines; ++i) {
        session += randomLine(random);
        if (clearEvery > 0 && i % clearEvery == 0)
            session += Protocol::ComposeClear();
    }
    return session;
}

// What the ordinary receive path of a client draws from the text, without a socket.
inline QImage drawnFrom(const QByteArray &text)
{
    Canvas canvas;
    Network client(canvas);
    client.setRole(Role::Client);
    NetworkProbe(client).Receive(0, text);
    return canvas.picture();
}

// A real client joins the server on `port` and draws what it is sent; `joined` runs once the
// client is connected and must see to it that the marker follows what the newcomer gets.
inline bool newcomerDraws(quint16 port, const std::function<void()> &joined, QImage &picture)
{
    Canvas canvas;
    Network client(canvas);
    QSignalSpy status(&client, &Network::statusChanged);
    startClient(client, QStringLiteral("127.0.0.1"), port);
    if (!QTest::qWaitFor([&] { return texts(status).contains(Connected); }, WaitMs))
        return false;
    joined();
    if (!QTest::qWaitFor([&] { return texts(status).contains(countStatus(77)); }, LongWaitMs))
        return false;
    picture = canvas.picture();
    return true;
}

// A real client joins the real server, where the drawer is connected, and draws what it gets;
// the drawer's marker, relayed, follows the welcome. Afterwards the newcomer has gone again.
inline bool newcomerOfServer(Network &server, LoopbackClient &drawer, QImage &picture)
{
    const int before = server.ConnCount();
    const bool drawn = newcomerDraws(
        server.ListeningPort(),
        [&] {
            // Once the server has accepted the newcomer its welcome is on the way.
            if (QTest::qWaitFor([&] { return server.ConnCount() == before + 1; }, WaitMs))
                drawer.socket.write(Marker);
        },
        picture);
    return QTest::qWaitFor([&] { return server.ConnCount() == before; }, WaitMs) && drawn;
}

// A server that welcomes every newcomer with the given text followed by the marker.
class ReplayServer
{
public:
    explicit ReplayServer(const QByteArray &text) : m_text(text + Marker)
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                socket->write(m_text);
        });
        m_server.listen(QHostAddress::LocalHost, 0);
    }
    quint16 port() const { return m_server.serverPort(); }

private:
    QTcpServer m_server;
    QByteArray m_text;
};

// A newcomer over a real socket, welcomed with the text.
inline QImage newcomerGiven(const QByteArray &text)
{
    ReplayServer server(text);
    QImage picture;
    if (!newcomerDraws(
            server.port(), [] {}, picture))
        return QImage();
    return picture;
}

inline QImage filled(QRgb colour)
{
    QImage image(Canvas::Width, Canvas::Height, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

inline QImage painted(const std::function<QRgb(int, int)> &pixel)
{
    QImage image(Canvas::Width, Canvas::Height, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, pixel(x, y));
    return image;
}

inline int nonWhitePixels(const QImage &image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += (image.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF;
    return count;
}

inline QList<QByteArray> linesOf(const QByteArray &text)
{
    QList<QByteArray> lines = text.split('\n');
    lines.removeLast(); // after the last LF
    for (QByteArray &line : lines)
        line += '\n';
    return lines;
}
