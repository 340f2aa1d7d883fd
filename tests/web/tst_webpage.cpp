// The browser page in a real browser: Debian's chromium, headless, driven over the DevTools
// protocol against a quibbo-server with its web port open, next to plain TCP peers. Every
// case has a room of its own: a server started afresh, the page loaded anew and a TCP peer
// joined, so any case runs alone as it runs among the others.
#include "../core/PictureSessions.h"
#include "../support/CdpSession.h"
#include "../support/ChromiumProcess.h"
#include "../support/RawPeer.h"
#include "../support/ServerProcess.h"

#include "canvas/Canvas.h"
#include "canvas/GestureController.h"
#include "canvas/ToolState.h"

#include <QImage>
#include <QPointF>
#include <QtTest>
#include <memory>

namespace {

const QString StatusScript = QStringLiteral("document.getElementById('status').textContent");
const QString TitleScript = QStringLiteral("document.title");
const QString DrawnScript =
    QStringLiteral("Number(document.getElementById('picture').dataset.drawn)");

// The page's picture as RGB bytes in base64, read back from the screen canvas itself.
const QString PixelsScript = QStringLiteral(R"((() => {
  const canvas = document.getElementById('picture');
  const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
  const rgb = new Array(data.length / 4 * 3);
  for (let i = 0, o = 0; i < data.length; i += 4) {
    rgb[o++] = String.fromCharCode(data[i]);
    rgb[o++] = String.fromCharCode(data[i + 1]);
    rgb[o++] = String.fromCharCode(data[i + 2]);
  }
  return btoa(rgb.join(''));
})())");

// What a peer received, without the count lines that people joining and leaving cause.
QByteArray withoutCounts(const QByteArray &received)
{
    QByteArray kept;
    for (const QByteArray &line : linesOf(received)) {
        if (!line.startsWith("300 "))
            kept += line;
    }
    return kept;
}

QString quoted(const QString &text)
{
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

struct Gesture
{
    int tool = 0;
    int paletteBox = 2; // 1..16
    int pen = 0;        // 0 thin, 1 medium, 2 thick
    bool fill = false;
    QList<QPointF> points; // press, moves, release
    bool escapeBeforeRelease = false;
    bool rightPressDuring = false; // the right button pressed and released before the release
    bool touch = false;            // a finger instead of the mouse
};

} // namespace

Q_DECLARE_METATYPE(Gesture)

class tst_WebPage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void joinsAndShowsCount();
    void strokeReachesTcpPeer_data();
    void strokeReachesTcpPeer();
    void pictureEqualsServers();
    void ownStrokesEqualServers();
    void clearAll();
    void statusAfterServerStops();
    void reconnectsWhenAsked();
    void pageRaisedNoErrors();
    void cleanupTestCase();

private:
    void stopServer();
    QStringList pageErrors();
    bool openPage();
    QString status() { return m_page.evaluate(StatusScript).toString(); }
    bool statusBecomes(const QString &text);
    void click(const QString &selector);
    QPointF viewportPoint(QPointF canvasPixel);
    bool touch(const QList<QPointF> &points);
    QByteArray desktopLines(const Gesture &gesture);
    QImage pagePicture();
    static QString firstDifference(const QImage &page, const QImage &server);
    void drawInPage(const Gesture &gesture);
    QImage serverPicture();
    bool startServer();

    QString m_serverProgram;
    quint16 m_tcpPort = 0;
    quint16 m_webPort = 0;
    std::unique_ptr<ServerProcess> m_server;
    ChromiumProcess m_browser;
    CdpSession m_page;
    std::unique_ptr<RawPeer> m_peer;
    QRectF m_canvasArea;
    int m_loads = 0;
};

// The first start takes ports the system picks; a restart takes the same ones again, since
// the page reconnects only to its own origin.
bool tst_WebPage::startServer()
{
    m_server = std::make_unique<ServerProcess>(m_serverProgram, false);
    if (!m_server->start({QStringLiteral("--web"), QString::number(m_webPort),
                          QStringLiteral("--replay"), QStringLiteral("picture")},
                         m_tcpPort))
        return false;
    m_tcpPort = m_server->port();
    m_webPort = m_server->webPort();
    return true;
}

void tst_WebPage::initTestCase()
{
    if (ChromiumProcess::program().isEmpty())
        QSKIP("chromium is not installed (apt-get install chromium); the browser test needs it");
    m_serverProgram = qEnvironmentVariable("QUIBBO_SERVER_BIN");
    QVERIFY2(!m_serverProgram.isEmpty(), "QUIBBO_SERVER_BIN is not set");
    QVERIFY2(startServer(), m_server->log().constData());

    QVERIFY2(m_browser.start(), m_browser.log().constData());
    QVERIFY(m_page.open(m_browser.devToolsUrl()));
    QVERIFY2(m_page.attachNewPage(), qPrintable(m_page.lastError()));
    // Script errors and what the browser refused (the page's own security policy included)
    // are reported from here on.
    m_page.call(QStringLiteral("Runtime.enable"));
    m_page.call(QStringLiteral("Log.enable"));
}

// A fresh room for every case: the server again when a case before used it, the page
// loaded anew, and the TCP peer joined.
void tst_WebPage::init()
{
    if (!m_server || m_server->process().state() == QProcess::NotRunning)
        QVERIFY2(startServer(), m_server->log().constData());
    m_page.events().clear();
    QVERIFY2(openPage(), qPrintable(m_page.lastError() + QStringLiteral(" status: ") + status()));

    m_peer = std::make_unique<RawPeer>(m_tcpPort);
    QVERIFY(m_peer->ok());
    QVERIFY(m_peer->waitForLine("300 "));

    const QJsonObject area =
        m_page
            .evaluate(QStringLiteral(
                "(() => { const r = document.getElementById('overlay').getBoundingClientRect();"
                " return {x: r.left, y: r.top, w: r.width, h: r.height}; })()"))
            .toObject();
    m_canvasArea = QRectF(area.value("x").toDouble(), area.value("y").toDouble(),
                          area.value("w").toDouble(), area.value("h").toDouble());
    QVERIFY(!m_canvasArea.isEmpty());
}

// Whatever a case did, the page threw nothing and the browser logged no error meanwhile;
// then the room goes, so that the next case starts in a new one.
void tst_WebPage::cleanup()
{
    const QStringList errors = pageErrors();
    stopServer();
    QVERIFY2(errors.isEmpty(), qPrintable(errors.join(QLatin1Char('\n'))));
}

void tst_WebPage::stopServer()
{
    m_peer.reset();
    if (m_server && m_server->process().state() != QProcess::NotRunning)
        QCOMPARE(m_server->stop(SIGTERM), 0);
}

// Script errors, and what the browser refused, since the case began.
QStringList tst_WebPage::pageErrors()
{
    QStringList errors;
    for (const QJsonObject &event : std::as_const(m_page.events())) {
        const QString method = event.value("method").toString();
        const QJsonObject params = event.value("params").toObject();
        if (method == QLatin1String("Runtime.exceptionThrown")) {
            errors << QString::fromUtf8(QJsonDocument(params).toJson(QJsonDocument::Compact));
        } else if (method == QLatin1String("Log.entryAdded")) {
            const QJsonObject entry = params.value("entry").toObject();
            if (entry.value("level").toString() == QLatin1String("error"))
                errors << QString::fromUtf8(QJsonDocument(entry).toJson(QJsonDocument::Compact));
        } else if (method == QLatin1String("Runtime.consoleAPICalled") &&
                   params.value("type").toString() == QLatin1String("error")) {
            errors << QString::fromUtf8(QJsonDocument(params).toJson(QJsonDocument::Compact));
        }
    }
    return errors;
}

// Loads the page anew, under an address of its own each time, so that nothing of the
// document before can answer for it.
bool tst_WebPage::openPage()
{
    const QString load = QStringLiteral("?load=%1").arg(++m_loads);
    const QString address = QStringLiteral("http://127.0.0.1:%1/%2").arg(m_webPort).arg(load);
    m_page.call(QStringLiteral("Page.navigate"), {{"url", address}});
    if (!m_page.lastError().isEmpty())
        return false;
    return m_page.waitUntil(QStringLiteral("location.search === '%1' && "
                                           "document.body?.dataset.ready === 'true'")
                                .arg(load)) &&
           m_page.waitUntil(StatusScript + QStringLiteral(".endsWith(' 人接続中')"));
}

bool tst_WebPage::statusBecomes(const QString &text)
{
    return m_page.waitUntil(StatusScript + QStringLiteral(" === ") + quoted(text));
}

void tst_WebPage::click(const QString &selector)
{
    m_page.evaluate(QStringLiteral("document.querySelector(%1).click()").arg(quoted(selector)));
    QVERIFY2(m_page.lastError().isEmpty(), qPrintable(m_page.lastError()));
}

QPointF tst_WebPage::viewportPoint(QPointF pixel)
{
    // The middle of the picture pixel, wherever the page has put the canvas.
    return QPointF(m_canvasArea.left() + (pixel.x() + 0.5) * m_canvasArea.width() / Canvas::Width,
                   m_canvasArea.top() + (pixel.y() + 0.5) * m_canvasArea.height() / Canvas::Height);
}

// The page joins, shows the count the server sends, and keeps up when someone else joins.
void tst_WebPage::joinsAndShowsCount()
{
    RawPeer newcomer(m_tcpPort);
    QVERIFY(newcomer.ok());
    QVERIFY(newcomer.waitForLine("300 "));
    const qsizetype at = newcomer.received.indexOf("300 ");
    const QByteArray count =
        newcomer.received.mid(at + 4, newcomer.received.indexOf('\r', at) - at - 4);
    QVERIFY(!count.isEmpty());
    const QString expected = QString::fromLatin1(count) + QStringLiteral(" 人接続中");
    QVERIFY2(statusBecomes(expected), qPrintable(status()));
    QCOMPARE(m_page.evaluate(TitleScript).toString(),
             QStringLiteral("Quibbo - (%1)").arg(expected));
}

void tst_WebPage::strokeReachesTcpPeer_data()
{
    QTest::addColumn<Gesture>("gesture");
    const auto points = [](std::initializer_list<QPointF> list) { return QList<QPointF>(list); };
    QTest::newRow("freehand, black, thin")
        << Gesture{0, 2, 0, false, points({{30, 40}, {35, 42}, {41, 47}, {41, 47}, {60, 50}})};
    QTest::newRow("freehand through the corner")
        << Gesture{0, 6, 1, false, points({{3, 2}, {0, 0}, {4, 5}, {9, 9}})};
    QTest::newRow("line, red, medium")
        << Gesture{1, 6, 1, false, points({{10, 200}, {150, 120}, {300, 20}})};
    QTest::newRow("line, click without a move") << Gesture{1, 9, 2, false, points({{70, 70}})};
    QTest::newRow("ellipse, blue, thick")
        << Gesture{2, 14, 2, false, points({{85, 66}, {100, 80}, {127, 94}})};
    QTest::newRow("ellipse, taller than wide")
        << Gesture{2, 15, 0, false, points({{200, 100}, {205, 112}, {205, 111}})};
    QTest::newRow("box, filled, green") << Gesture{3, 10, 0, true, points({{40, 30}, {141, 81}})};
    QTest::newRow("box, outline, dragged up and left")
        << Gesture{3, 13, 1, false, points({{200, 150}, {180, 120}})};
    QTest::newRow("line cancelled by Esc")
        << Gesture{1, 5, 0, false, points({{20, 20}, {90, 60}}), true};
    QTest::newRow("box cancelled by Esc")
        << Gesture{3, 5, 0, true, points({{20, 20}, {90, 60}}), true};
    QTest::newRow("line cancelled by the right button")
        << Gesture{1, 7, 0, false, points({{20, 20}, {90, 60}}), false, true};
    QTest::newRow("freehand, right button midway")
        << Gesture{0, 3, 0, false, points({{50, 50}, {60, 55}, {70, 60}}), false, true};
    QTest::newRow("freehand by touch") << Gesture{
        0,     11,    1,   false, points({{250, 200}, {255, 190}, {262, 181}, {270, 175}}),
        false, false, true};
    QTest::newRow("box by touch") << Gesture{
        3, 16, 0, true, points({{300, 30}, {340, 60}, {380, 90}}), false, false, true};
}

// What the desktop window sends for the same gesture on the same pixels.
QByteArray tst_WebPage::desktopLines(const Gesture &gesture)
{
    Canvas canvas;
    ToolState tools(canvas);
    QByteArray lines;
    GestureController controller(canvas, tools, [&](const QByteArray &line) { lines += line; });
    tools.picTool_Click(gesture.tool);
    tools.picColor_Click(gesture.paletteBox);
    if (gesture.pen == 1)
        tools.menuLineM_Click();
    else if (gesture.pen == 2)
        tools.menuLineL_Click();
    if (gesture.fill)
        tools.manuBoxF_Click();
    const QList<QPointF> &p = gesture.points;
    controller.MouseDown(GestureController::LeftButton, float(p.first().x()), float(p.first().y()));
    for (qsizetype i = 1; i < p.size(); ++i)
        controller.MouseMove(GestureController::LeftButton, float(p[i].x()), float(p[i].y()));
    if (gesture.escapeBeforeRelease)
        controller.KeyPress(GestureController::EscapeKey);
    if (gesture.rightPressDuring) {
        controller.MouseDown(GestureController::RightButton, float(p.last().x()),
                             float(p.last().y()));
        controller.MouseUp(GestureController::RightButton, float(p.last().x()),
                           float(p.last().y()));
    }
    controller.MouseUp(GestureController::LeftButton, float(p.last().x()), float(p.last().y()));
    return lines;
}

// A stroke drawn with pointer events in the page reaches a TCP peer as exactly the lines the
// desktop window sends for the same gesture; the page's Clear all that follows marks the end.
void tst_WebPage::strokeReachesTcpPeer()
{
    QFETCH(Gesture, gesture);
    const QByteArray expected = desktopLines(gesture) + "100 Cls\r\n";
    m_peer->received.clear();
    drawInPage(gesture);
    click(QStringLiteral("#clear"));

    QVERIFY2(m_peer->waitForLine("100 Cls\r\n"), m_peer->received.constData());
    QCOMPARE(withoutCounts(m_peer->received), expected);
}

// Chooses the gesture's tool, colour, pen and fill in the page and makes the gesture there.
void tst_WebPage::drawInPage(const Gesture &gesture)
{
    click(QStringLiteral("#tools button:nth-child(%1)").arg(gesture.tool + 1));
    click(QStringLiteral("#palette button:nth-child(%1)").arg(gesture.paletteBox));
    m_page.evaluate(QStringLiteral("document.querySelectorAll('input[name=pen]')[%1].click()")
                        .arg(gesture.pen));
    m_page.evaluate(QStringLiteral("{ const f = document.getElementById('fill');"
                                   " if (f.checked !== %1) f.click(); }")
                        .arg(gesture.fill ? "true" : "false"));
    QVERIFY2(m_page.lastError().isEmpty(), qPrintable(m_page.lastError()));

    const QList<QPointF> &points = gesture.points;
    if (gesture.touch) {
        QVERIFY(touch(points));
    } else {
        QPointF at = viewportPoint(points.first());
        const QString none = QStringLiteral("none");
        const QString left = QStringLiteral("left");
        const QString right = QStringLiteral("right");
        QVERIFY(m_page.mouse(QStringLiteral("mouseMoved"), at.x(), at.y(), none, 0));
        QVERIFY(m_page.mouse(QStringLiteral("mousePressed"), at.x(), at.y(), left, 1));
        for (qsizetype i = 1; i < points.size(); ++i) {
            at = viewportPoint(points[i]);
            QVERIFY(m_page.mouse(QStringLiteral("mouseMoved"), at.x(), at.y(), left, 1));
        }
        if (gesture.escapeBeforeRelease)
            QVERIFY(m_page.key(QStringLiteral("Escape"), 27));
        if (gesture.rightPressDuring) {
            QVERIFY(m_page.mouse(QStringLiteral("mousePressed"), at.x(), at.y(), right, 3));
            QVERIFY(m_page.mouse(QStringLiteral("mouseReleased"), at.x(), at.y(), right, 1));
        }
        QVERIFY(m_page.mouse(QStringLiteral("mouseReleased"), at.x(), at.y(), left, 0));
    }
}

// One finger down on the first point, along the others, and up.
bool tst_WebPage::touch(const QList<QPointF> &points)
{
    for (qsizetype i = 0; i < points.size(); ++i) {
        const QPointF at = viewportPoint(points[i]);
        const QString type = i == 0 ? QStringLiteral("touchStart") : QStringLiteral("touchMove");
        m_page.call(QStringLiteral("Input.dispatchTouchEvent"),
                    {{"type", type},
                     {"touchPoints", QJsonArray{QJsonObject{{"x", at.x()}, {"y", at.y()}}}}});
        if (!m_page.lastError().isEmpty())
            return false;
    }
    m_page.call(QStringLiteral("Input.dispatchTouchEvent"),
                {{"type", "touchEnd"}, {"touchPoints", QJsonArray()}});
    return m_page.lastError().isEmpty();
}

// Empty when both pictures are there and equal, else where they first differ.
QString tst_WebPage::firstDifference(const QImage &page, const QImage &server)
{
    if (page.isNull() || server.isNull())
        return QStringLiteral("a picture is missing");
    for (int y = 0; y < Canvas::Height; ++y) {
        for (int x = 0; x < Canvas::Width; ++x) {
            if (page.pixel(x, y) != server.pixel(x, y))
                return QStringLiteral("pixel %1, %2: page #%3, server #%4")
                    .arg(x)
                    .arg(y)
                    .arg(page.pixel(x, y) & 0xFFFFFF, 6, 16, QLatin1Char('0'))
                    .arg(server.pixel(x, y) & 0xFFFFFF, 6, 16, QLatin1Char('0'));
        }
    }
    return {};
}

QImage tst_WebPage::pagePicture()
{
    const QByteArray rgb =
        QByteArray::fromBase64(m_page.evaluate(PixelsScript).toString().toLatin1());
    if (rgb.size() != Canvas::Width * Canvas::Height * 3)
        return QImage();
    QImage image(Canvas::Width, Canvas::Height, QImage::Format_RGB32);
    const auto *bytes = reinterpret_cast<const uchar *>(rgb.constData());
    for (int y = 0; y < Canvas::Height; ++y) {
        for (int x = 0; x < Canvas::Width; ++x, bytes += 3)
            image.setPixel(x, y, qRgb(bytes[0], bytes[1], bytes[2]));
    }
    return image;
}

// The server's own picture, as a newcomer in picture mode is given it.
QImage tst_WebPage::serverPicture()
{
    QByteArray welcome;
    const auto newcomer = m_server->join(&welcome);
    if (!newcomer || !welcome.contains("100 Cls\r\n"))
        return QImage();
    return drawnFrom(welcome);
}

// After a few thousand random lines from a TCP peer the page shows the server's picture,
// pixel for pixel.
void tst_WebPage::pictureEqualsServers()
{
    const QByteArray session = randomSession(20261213, 3000, 1400);
    const int lines = int(linesOf(session).size());
    const int before = m_page.evaluate(DrawnScript).toInt();
    QVERIFY(m_peer->send(session));
    QVERIFY2(m_page.waitUntil(DrawnScript + QStringLiteral(" === %1").arg(before + lines)),
             qPrintable(QString::number(m_page.evaluate(DrawnScript).toInt() - before)));

    const QImage server = serverPicture();
    QVERIFY(!server.isNull());
    QVERIFY(nonWhitePixels(server) > 10000);
    QCOMPARE(server, drawnFrom(session).convertToFormat(server.format()));
    const QString difference = firstDifference(pagePicture(), server);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

// The page draws its own strokes as the server and every other peer draw them.
// An ellipse's centre and radius of a half pixel included: the page draws its line as read.
void tst_WebPage::ownStrokesEqualServers()
{
    const QList<Gesture> gestures{
        {0, 6, 2, false, {{20, 250}, {40, 240}, {75, 230}, {120, 236}}},
        {1, 14, 1, false, {{400, 20}, {470, 260}}},
        {2, 9, 2, false, {{85, 66}, {127, 94}}},
        {2, 16, 0, false, {{300, 150}, {340, 162}}},
        {3, 8, 0, true, {{150, 150}, {230, 200}}},
        {3, 1, 2, false, {{140, 140}, {240, 210}}},
    };
    const int before = m_page.evaluate(DrawnScript).toInt();
    m_peer->received.clear();
    QByteArray sent;
    for (const Gesture &gesture : gestures) {
        sent += desktopLines(gesture);
        drawInPage(gesture);
    }
    const int lines = int(linesOf(sent).size());
    QVERIFY(lines >= gestures.size());
    QVERIFY2(m_peer->waitFor([&] { return withoutCounts(m_peer->received) == sent; }),
             m_peer->received.constData());
    QVERIFY(m_page.waitUntil(DrawnScript + QStringLiteral(" === %1").arg(before + lines)));
    const QString difference = firstDifference(pagePicture(), serverPicture());
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

// Clear all in the page clears the page and, through the server, everyone: the TCP peer is
// told and a newcomer gets a white picture.
void tst_WebPage::clearAll()
{
    // Something on every picture first: a box from the TCP peer, a line from the page.
    int before = m_page.evaluate(DrawnScript).toInt();
    QVERIFY(m_peer->send("130 100 60 200 120 BF 255 5\r\n"));
    QVERIFY(m_page.waitUntil(DrawnScript + QStringLiteral(" > %1").arg(before)));
    drawInPage(Gesture{1, 14, 2, false, {{20, 250}, {460, 20}}});
    QVERIFY(m_peer->waitForLine("110 20 250 460 20 "));
    QVERIFY(nonWhitePixels(pagePicture()) > 0);
    QVERIFY(nonWhitePixels(serverPicture()) > 0);
    m_peer->received.clear();
    before = m_page.evaluate(DrawnScript).toInt();
    click(QStringLiteral("#clear"));
    QVERIFY(m_peer->waitForLine("100 Cls\r\n"));
    QVERIFY(m_page.waitUntil(DrawnScript + QStringLiteral(" > %1").arg(before)));
    QCOMPARE(nonWhitePixels(pagePicture()), 0);
    const QImage server = serverPicture();
    QVERIFY(!server.isNull());
    QCOMPARE(nonWhitePixels(server), 0);
}

// When the server goes, the page says so.
void tst_WebPage::statusAfterServerStops()
{
    stopServer();
    QVERIFY2(statusBecomes(QStringLiteral("切断しました")), qPrintable(status()));
    QCOMPARE(m_page.evaluate(TitleScript).toString(), QStringLiteral("Quibbo - (切断しました)"));
}

// The page connects again only on its button, and is then a peer like before.
void tst_WebPage::reconnectsWhenAsked()
{
    stopServer();
    QVERIFY2(statusBecomes(QStringLiteral("切断しました")), qPrintable(status()));
    QVERIFY2(startServer(), m_server->log().constData());
    RawPeer peer(m_tcpPort);
    QVERIFY(peer.ok());
    QVERIFY(peer.waitForLine("300 "));
    QCOMPARE(status(), QStringLiteral("切断しました")); // a server back is not joined by itself
    click(QStringLiteral("#connect"));
    QVERIFY2(m_page.waitUntil(StatusScript + QStringLiteral(".endsWith(' 人接続中')")),
             qPrintable(status()));
    peer.received.clear();
    click(QStringLiteral("#clear"));
    QVERIFY(peer.waitForLine("100 Cls\r\n"));
}

// Through a round of everything a person does, the page threw nothing and the browser
// logged no error: no script failed and nothing the page does was refused by its
// Content-Security-Policy. (Every other case is held to the same in cleanup().)
void tst_WebPage::pageRaisedNoErrors()
{
    const QList<Gesture> gestures{
        {0, 6, 2, false, {{20, 250}, {40, 240}, {75, 230}}},
        {1, 14, 1, false, {{400, 20}, {470, 260}}, true},
        {2, 9, 2, false, {{85, 66}, {127, 94}}, false, true},
        {3, 8, 0, true, {{150, 150}, {230, 200}}, false, false, true},
    };
    for (const Gesture &gesture : gestures)
        drawInPage(gesture);
    click(QStringLiteral("#clear"));
    QVERIFY(m_peer->waitForLine("100 Cls\r\n"));
    QVERIFY(m_peer->send("120 240 135 100 0.5 255 10\r\n"));
    click(QStringLiteral("#disconnect"));
    QVERIFY2(statusBecomes(QStringLiteral("切断しました")), qPrintable(status()));
    click(QStringLiteral("#connect"));
    QVERIFY2(m_page.waitUntil(StatusScript + QStringLiteral(".endsWith(' 人接続中')")),
             qPrintable(status()));
    const QStringList errors = pageErrors();
    QVERIFY2(errors.isEmpty(), qPrintable(errors.join(QLatin1Char('\n'))));
}

void tst_WebPage::cleanupTestCase()
{
    stopServer();
    m_browser.stop();
}

QTEST_GUILESS_MAIN(tst_WebPage)
#include "tst_webpage.moc"
