// The picture replay: a newcomer that executes it with the ordinary receive path, over a real
// socket, ends with the server's picture pixel for pixel, however long the room has drawn,
// where the ring of the latest 501 lines does not; and its size stays within its bound.
#include "../support/NetworkFixture.h"
#include "../support/RawPeer.h"
#include "canvas/Canvas.h"
#include "canvas/PictureReplay.h"
#include "canvas/ToolState.h"
#include "protocol/MessageComposer.h"

#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>
#include <functional>
#include <memory>

namespace {

// Replays of a few megabytes may take a while under a sanitizer.
constexpr int LongWaitMs = 60000;
// A count no test room reaches: its status marks the end of what a newcomer was sent.
const QByteArray Marker = "300 77\r\n";

// One random line of any kind: freehand steps, straight lines, ellipses, outlined and filled
// boxes; the menu's pens and odd ones; palette and arbitrary colours; partly off the canvas.
QByteArray randomLine(QRandomGenerator &random)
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
QByteArray randomSession(quint32 seed, int lines, int clearEvery)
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
QImage drawnFrom(const QByteArray &text)
{
    Canvas canvas;
    Network client(canvas);
    client.Mode = 0;
    client.Receive(0, text);
    return canvas.picture();
}

// A real client joins the server on `port` and draws what it is sent; `joined` runs once the
// client is connected and must see to it that the marker follows what the newcomer gets.
bool newcomerDraws(quint16 port, const std::function<void()> &joined, QImage &picture)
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
bool newcomerOfServer(Network &server, RawClient &drawer, QImage &picture)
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
QImage newcomerGiven(const QByteArray &text)
{
    ReplayServer server(text);
    QImage picture;
    if (!newcomerDraws(
            server.port(), [] {}, picture))
        return QImage();
    return picture;
}

QImage filled(QRgb colour)
{
    QImage image(Canvas::Width, Canvas::Height, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

QImage painted(const std::function<QRgb(int, int)> &pixel)
{
    QImage image(Canvas::Width, Canvas::Height, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, pixel(x, y));
    return image;
}

int nonWhitePixels(const QImage &image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += (image.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF;
    return count;
}

QList<QByteArray> linesOf(const QByteArray &text)
{
    QList<QByteArray> lines = text.split('\n');
    lines.removeLast(); // after the last LF
    for (QByteArray &line : lines)
        line += '\n';
    return lines;
}

} // namespace

class tst_PictureReplay : public QObject
{
    Q_OBJECT

private slots:
    void newcomerSeesWholePicture_data();
    void newcomerSeesWholePicture();
    void pictures_data();
    void pictures();
    void thinStrokesTakeFewLines_data();
    void thinStrokesTakeFewLines();
    void linesHaveTheExistingForms();
    void receiverKeepsItsPen();
    void welcomeEndsWithTheCount_data();
    void welcomeEndsWithTheCount();
    void replayFollowsThePicture();
    void worstCaseHoldsNobodyUp();
};

void tst_PictureReplay::newcomerSeesWholePicture_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("clearEvery");
    QTest::addColumn<bool>("ringShowsAll");

    QTest::newRow("400 lines: the ring holds them all") << 1u << 400 << 0 << true;
    QTest::newRow("2000 lines") << 2u << 2000 << 0 << false;
    QTest::newRow("6000 lines") << 3u << 6000 << 0 << false;
    QTest::newRow("4000 lines, clears after 1500 and 3000") << 4u << 4000 << 1500 << false;
    QTest::newRow("3300 lines, clears, 300 since the last") << 5u << 3300 << 1500 << true;
    QTest::newRow("3000 lines ending in a clear") << 6u << 3000 << 1000 << true;
}

// A drawer sends the session to a real server, which draws it. Then one newcomer joins and
// gets the ring; once the server replays its picture, another joins; both over sockets.
void tst_PictureReplay::newcomerSeesWholePicture()
{
    QFETCH(quint32, seed);
    QFETCH(int, lines);
    QFETCH(int, clearEvery);
    QFETCH(bool, ringShowsAll);

    Canvas serverCanvas;
    Network server(serverCanvas);
    QVERIFY(startServer(server));
    RawClient drawer(server.ListeningPort());
    QVERIFY(QTest::qWaitFor([&] { return server.ConnCount() == 2; }, WaitMs));
    drawer.socket.write(randomSession(seed, lines, clearEvery) + Protocol::ComposePing());
    // The server answers the ping once it has handled every line before it.
    QVERIFY(QTest::qWaitFor([&] { return drawer.received.contains("610 Pong"); }, LongWaitMs));
    const QImage picture = serverCanvas.picture();
    QCOMPARE(nonWhitePixels(picture) > 0, clearEvery == 0 || lines % clearEvery != 0);

    QImage fromRing;
    QVERIFY(newcomerOfServer(server, drawer, fromRing));
    QCOMPARE(fromRing == picture, ringShowsAll);

    server.setReplayMode(ReplayMode::Picture);
    QImage fromPicture;
    QVERIFY(newcomerOfServer(server, drawer, fromPicture));
    QCOMPARE(fromPicture.size(), picture.size());
    QCOMPARE(fromPicture, picture);
    QVERIFY(std::memcmp(fromPicture.constBits(), picture.constBits(), picture.sizeInBytes()) == 0);
    QCOMPARE(serverCanvas.picture(), picture); // the markers drew nothing
}

void tst_PictureReplay::pictures_data()
{
    QTest::addColumn<QImage>("picture");
    QTest::addColumn<int>("expectedLines"); // with the clear; -1: at most one per pixel

    const QRgb white = qRgb(255, 255, 255);
    const QRgb black = qRgb(0, 0, 0);
    QTest::newRow("white: just the clear") << filled(white) << 1;
    QTest::newRow("one colour over the whole canvas") << filled(qRgb(12, 34, 56)) << 2;
    QTest::newRow("black") << filled(black) << 2;
    QTest::newRow("a pixel in each corner") << painted([&](int x, int y) {
        return (x == 0 || x == Canvas::Width - 1) && (y == 0 || y == Canvas::Height - 1) ? black
                                                                                         : white;
    }) << 5;
    QTest::newRow("columns of three colours") << painted([&](int x, int) {
        return x % 3 == 0 ? qRgb(255, 0, 0) : x % 3 == 1 ? qRgb(0, 255, 0) : qRgb(0, 0, 255);
    }) << 1 + Canvas::Width;
    QTest::newRow("rows of white and grey")
        << painted([&](int, int y) { return y % 2 ? white : qRgb(128, 128, 128); })
        << 1 + (Canvas::Height + 1) / 2;
    QTest::newRow("nearly white") << painted([&](int x, int y) {
        return (x + y) % 2 ? white : qRgb(255, 255, 254);
    }) << -1;
    QTest::newRow("black and white checkerboard")
        << painted([&](int x, int y) { return (x + y) % 2 ? white : black; }) << -1;
    QTest::newRow("two colour checkerboard")
        << painted([&](int x, int y) { return (x + y) % 2 ? qRgb(1, 2, 3) : qRgb(254, 253, 252); })
        << -1;
    QRandomGenerator random(481);
    QTest::newRow("noise of every colour") << painted([&](int, int) {
        return Canvas::toRgb(random.bounded(0xFFFFFF)); // anything but white
    }) << -1;
    QTest::newRow("noise of the largest colour numbers") << painted([&](int x, int y) {
        return Canvas::toRgb(0xFFFFFE - quint32((x * 7 + y * 3) % 5));
    }) << -1;
}

// Each picture arrives whole at a newcomer over a socket, within its bound.
void tst_PictureReplay::pictures()
{
    QFETCH(QImage, picture);
    QFETCH(int, expectedLines);

    const QByteArray replay = PictureReplay::compose(picture);
    QVERIFY(replay.startsWith("100 Cls\r\n"));
    const int lines = int(replay.count('\n'));
    if (expectedLines >= 0)
        QCOMPARE(lines, expectedLines);
    QVERIFY(lines <= 1 + nonWhitePixels(picture));
    QVERIFY(replay.size() <= PictureReplay::maxBytes(picture.width(), picture.height()));
    if (expectedLines == 1)
        QCOMPARE(replay, Protocol::ComposeClear());
    QCOMPARE(newcomerGiven(replay), picture);
}

void tst_PictureReplay::thinStrokesTakeFewLines_data()
{
    QTest::addColumn<QByteArray>("stroke");
    QTest::newRow("shallow") << QByteArray("110 0 10 470 250 0 1\r\n");
    QTest::newRow("steep") << QByteArray("110 300 0 210 270 255 1\r\n");
    QTest::newRow("diagonal") << QByteArray("110 20 0 290 270 65280 1\r\n");
    QTest::newRow("freehand") << QByteArray("110 10 10 14 13 0 1\r\n110 14 13 19 15 0 1\r\n"
                                            "110 19 15 22 20 0 1\r\n110 22 20 23 26 0 1\r\n"
                                            "110 23 26 21 31 0 1\r\n110 21 31 17 35 0 1\r\n");
}

// A thin stroke across many rows is drawn with segments of several rows each, not a box per
// row.
void tst_PictureReplay::thinStrokesTakeFewLines()
{
    QFETCH(QByteArray, stroke);
    const QImage picture = drawnFrom(stroke);
    int rows = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            if ((picture.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF) {
                ++rows;
                break;
            }
        }
    }
    const QByteArray replay = PictureReplay::compose(picture);
    const int lines = int(replay.count('\n')) - 1;
    QVERIFY(lines > 0);
    QVERIFY(lines <= rows / 3);
    QCOMPARE(drawnFrom(replay), picture);
}

// Every line after the clear is what the existing composers write for a one-pixel pen: a
// straight line or a filled box with whole coordinates.
void tst_PictureReplay::linesHaveTheExistingForms()
{
    const QByteArray replay = PictureReplay::compose(drawnFrom(randomSession(7, 3000, 0)));
    const QList<QByteArray> lines = linesOf(replay);
    QVERIFY(lines.size() > 1000);
    QCOMPARE(lines.first(), Protocol::ComposeClear());
    int segments = 0;
    int boxes = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> fields = lines[i].trimmed().split(' ');
        QVERIFY2(fields.size() == 7 || fields.size() == 8, lines[i]);
        QByteArray same;
        if (fields[0] == "110") {
            ++segments;
            same = Protocol::ComposeStraightLine(fields[1].toFloat(), fields[2].toFloat(),
                                                 fields[3].toFloat(), fields[4].toFloat(),
                                                 fields[5].toUInt(), 1);
        } else {
            ++boxes;
            same =
                Protocol::ComposeBox(fields[1].toFloat(), fields[2].toFloat(), fields[3].toFloat(),
                                     fields[4].toFloat(), true, fields[6].toUInt(), 1);
        }
        QCOMPARE(lines[i], same);
    }
    QVERIFY(segments > 0);
    QVERIFY(boxes > 0);
}

// The replay draws with pen width 1, and a client's own pen is what it was before.
void tst_PictureReplay::receiverKeepsItsPen()
{
    const QImage picture = drawnFrom(randomSession(8, 500, 0));
    Canvas canvas;
    QVERIFY(canvas.setPenWidth(10));
    Network client(canvas);
    client.Mode = 0;
    client.Receive(0, PictureReplay::compose(picture));
    QCOMPARE(canvas.penWidth(), 10);
    QCOMPARE(canvas.picture(), picture);
}

void tst_PictureReplay::welcomeEndsWithTheCount_data()
{
    QTest::addColumn<int>("lines");
    QTest::newRow("nothing drawn") << 0;
    QTest::newRow("700 lines") << 700;
}

// Raw newcomers see exactly what a mode sends: the picture's lines and the current count, or
// the ring as before once switched back.
void tst_PictureReplay::welcomeEndsWithTheCount()
{
    QFETCH(int, lines);
    Canvas canvas;
    Network server(canvas);
    server.setReplayMode(ReplayMode::Picture);
    QCOMPARE(server.replayMode(), ReplayMode::Picture);
    QVERIFY(startServer(server));
    // The server's own strokes: drawn on its canvas, then sent.
    QRandomGenerator random(9);
    for (int i = 0; i < lines; ++i) {
        const QByteArray line = randomLine(random);
        Network local(canvas);
        local.Mode = 0;
        local.Receive(0, line);
        server.SockSend(line);
    }

    auto first = join(server);
    QVERIFY(first);
    const QByteArray count2 = Protocol::ComposeCount(2);
    QCOMPARE(first->received, count2 + PictureReplay::compose(canvas.picture()) + count2);
    QCOMPARE(drawnFrom(first->received), canvas.picture());

    auto second = join(server);
    QVERIFY(second);
    const QByteArray count3 = Protocol::ComposeCount(3);
    QCOMPARE(second->received, count3 + PictureReplay::compose(canvas.picture()) + count3);

    server.setReplayMode(ReplayMode::Lines);
    QCOMPARE(server.replayMode(), ReplayMode::Lines);
    const QByteArray count4 = Protocol::ComposeCount(4);
    auto third = join(server);
    QVERIFY(third);
    QCOMPARE(third->received, count4 + server.historyReplay());
    QVERIFY(third->received.endsWith(count4));
    QCOMPARE(third->received.count('\n'), qsizetype(1 + std::min(lines + 3, 501)));
}

// The cached replay stays while nothing changes the picture and follows every change.
void tst_PictureReplay::replayFollowsThePicture()
{
    Canvas canvas;
    PictureReplay replay(canvas);
    QCOMPARE(replay.text(), Protocol::ComposeClear());
    QVERIFY(canvas.line(10, 10, 200, 100, 255));
    const QByteArray drawn = replay.text();
    QCOMPARE(drawn, PictureReplay::compose(canvas.picture()));
    const char *shared = replay.text().constData();
    QVERIFY(canvas.line(-50, -50, -20, -20, 0)); // off the canvas: nothing changes
    QCOMPARE(replay.text().constData(), shared);
    QVERIFY(canvas.box(100, 100, 30, 20, 0xFF00, true));
    QCOMPARE(replay.text(), PictureReplay::compose(canvas.picture()));
    QVERIFY(replay.text() != drawn);
    canvas.clear();
    QCOMPARE(replay.text(), Protocol::ComposeClear());
}

// The worst picture's replay (megabytes) to a newcomer that does not read holds neither the
// others' strokes up nor counts against the output limit; once read, it draws the picture.
void tst_PictureReplay::worstCaseHoldsNobodyUp()
{
    Canvas canvas;
    QRandomGenerator random(271);
    for (int y = 0; y < Canvas::Height; ++y)
        for (int x = 0; x < Canvas::Width; ++x)
            QVERIFY(canvas.line(float(x), float(y), float(x), float(y), random.bounded(0xFFFFFF)));
    const QByteArray replay = PictureReplay::compose(canvas.picture());
    QVERIFY(replay.size() > 3 * 1024 * 1024);
    Network server(canvas);
    server.setReplayMode(ReplayMode::Picture);
    server.setOutputLimit(256 * 1024);
    QVERIFY(startServer(server));
    RawClient drawer(server.ListeningPort());
    QVERIFY(QTest::qWaitFor([&] { return server.ConnCount() == 2; }, WaitMs));
    RawClient reader(server.ListeningPort());
    QVERIFY(QTest::qWaitFor([&] { return server.ConnCount() == 3; }, WaitMs));

    RawPeer stalled(server.ListeningPort(), 4096); // reads only when told to
    QVERIFY(stalled.ok());
    QVERIFY(QTest::qWaitFor([&] { return server.ConnCount() == 4; }, WaitMs));
    drawer.socket.write("110 1 2 3 4 255 1\r\n" + Marker);
    QVERIFY(QTest::qWaitFor([&] { return reader.received.endsWith(Marker); }, WaitMs));
    QCOMPARE(server.ConnCount(), 4);
    QCOMPARE(server.SlotState(3), qint16(7));

    QVERIFY(QTest::qWaitFor([&] { return !stalled.drain() || stalled.received.endsWith(Marker); },
                            LongWaitMs));
    const QByteArray &got = stalled.received;
    const QByteArray count4 = Protocol::ComposeCount(4);
    QVERIFY(got.startsWith(count4 + replay + count4));
    QCOMPARE(drawnFrom(got), canvas.picture());
}

QTEST_GUILESS_MAIN(tst_PictureReplay)
#include "tst_picturereplay.moc"
