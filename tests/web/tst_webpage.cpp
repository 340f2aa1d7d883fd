// The browser page in a real browser: Debian's chromium, headless, driven over the DevTools
// protocol against a quibbo-server with its web port open, next to plain TCP peers. Every
// case has a room of its own: a server started afresh, the page loaded anew and a TCP peer
// joined, so any case runs alone as it runs among the others. Phones, tablets and desktops
// are the browser's device emulation: their size, pixel density and touch screen.
#include "../core/PictureSessions.h"
#include "../support/CdpSession.h"
#include "../support/ChromiumProcess.h"
#include "../support/RawPeer.h"
#include "../support/ServerProcess.h"

#include "canvas/Canvas.h"
#include "canvas/GestureController.h"
#include "canvas/ToolState.h"

#include <QDateTime>
#include <QImage>
#include <QPointF>
#include <QtTest>
#include <algorithm>
#include <cmath>
#include <memory>

namespace {

const QString StatusScript = QStringLiteral("document.getElementById('status').textContent");
const QString TitleScript = QStringLiteral("document.title");
const QString DrawnScript =
    QStringLiteral("Number(document.getElementById('picture').dataset.drawn)");
const QString ReasonScript = QStringLiteral("document.getElementById('reason').textContent");

// Where things are on the screen, in CSS pixels: the picture, its place, the tools and the
// palette; the viewport and how far the page reaches; every control with its text's lines.
const QString LayoutScript = QStringLiteral(R"((() => {
  const box = (element) => {
    const r = element.getBoundingClientRect();
    return { x: r.left, y: r.top, w: r.width, h: r.height };
  };
  const lines = (element) => {
    const tops = new Set();
    const walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      if (!node.textContent.trim()) continue;
      const range = document.createRange();
      range.selectNodeContents(node);
      for (const r of range.getClientRects()) if (r.width > 0) tops.add(Math.round(r.top));
    }
    return tops.size;
  };
  const controls = [...document.querySelectorAll('button, label, [tabindex]')]
    .filter((e) => e.getClientRects().length > 0)
    .map((e) => ({ name: e.getAttribute('aria-label') || e.textContent.trim(), lines: lines(e),
                   ...box(e) }));
  return {
    picture: box(document.getElementById('overlay')),
    stage: box(document.getElementById('stage')),
    tools: box(document.getElementById('tools')),
    palette: box(document.getElementById('palette')),
    viewport: { w: innerWidth, h: innerHeight },
    page: { w: document.documentElement.scrollWidth, h: document.documentElement.scrollHeight },
    controls,
  };
})())");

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

// A screen as the browser emulates it.
struct Device
{
    int width = 0; // CSS pixels
    int height = 0;
    double scale = 1; // device pixels per CSS pixel
    bool touch = false;
};

// Fingers on the screen, one set of points in picture pixels per touch event; an empty set
// lifts them all.
using Touches = QList<QList<QPointF>>;

QRectF rectOf(const QJsonValue &value)
{
    const QJsonObject box = value.toObject();
    return QRectF(box.value("x").toDouble(), box.value("y").toDouble(), box.value("w").toDouble(),
                  box.value("h").toDouble());
}

} // namespace

Q_DECLARE_METATYPE(Gesture)
Q_DECLARE_METATYPE(Device)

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
    void ownEllipseEqualsPeers_data();
    void ownEllipseEqualsPeers();
    void pictureFitsEveryScreen_data();
    void pictureFitsEveryScreen();
    void twoFingersDrawNothing_data();
    void twoFingersDrawNothing();
    void zoomedTapDrawsExactly();
    void doubleTapPutsViewBack();
    void fingersOnlyMoveViewOncePenIsUsed();
    void turnedAwaySaysWhy_data();
    void turnedAwaySaysWhy();
    void leftPageLeavesRoom();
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
    bool startServer(const QStringList &extra = {});
    bool measureCanvas();
    bool emulate(const Device &device);
    void endEmulation();
    QJsonObject layout() { return m_page.evaluate(LayoutScript).toObject(); }
    bool fingers(const Touches &touches, double startSeconds = 0, double stepSeconds = 0);
    bool tap(QPointF pixel, bool byTouch);
    bool pen(const QList<QPointF> &points);
    void chooseInPage(const Gesture &gesture);
    QByteArray sentUpToClear();
    void saveScreenshot(const QString &name);

    QString m_serverProgram;
    quint16 m_tcpPort = 0;
    quint16 m_webPort = 0;
    std::unique_ptr<ServerProcess> m_server;
    ChromiumProcess m_browser;
    CdpSession m_page;
    std::unique_ptr<RawPeer> m_peer;
    QRectF m_canvasArea;
    int m_loads = 0;
    bool m_emulating = false;
};

// The first start takes ports the system picks; a restart takes the same ones again, since
// the page reconnects only to its own origin.
bool tst_WebPage::startServer(const QStringList &extra)
{
    m_server = std::make_unique<ServerProcess>(m_serverProgram, false);
    if (!m_server->start(QStringList{QStringLiteral("--web"), QString::number(m_webPort),
                                     QStringLiteral("--replay"), QStringLiteral("picture")} +
                             extra,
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

    // Without the back/forward cache: with the pages before kept in it, DevTools' touch input
    // at times reaches none of them after a navigation. leftPageLeavesRoom, which needs the
    // cache, has a browser of its own.
    QVERIFY2(m_browser.start(true, {QStringLiteral("--disable-features=BackForwardCache")}),
             m_browser.log().constData());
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
    QVERIFY(measureCanvas());
}

// Where the picture is on the screen now.
bool tst_WebPage::measureCanvas()
{
    m_canvasArea = rectOf(layout().value("picture"));
    return !m_canvasArea.isEmpty();
}

// Whatever a case did, the page threw nothing and the browser logged no error meanwhile;
// then the room goes, so that the next case starts in a new one.
void tst_WebPage::cleanup()
{
    const QStringList errors = pageErrors();
    if (m_emulating)
        endEmulation();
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
                                           "document.body?.dataset.ready === 'true' && "
                                           "document.getElementById('stage').dataset.fitted === "
                                           "`${innerWidth}x${innerHeight}@${devicePixelRatio}`")
                                .arg(load)) &&
           // The browser takes input only once the new page has been painted.
           m_page.waitUntil(QStringLiteral("performance.getEntriesByType('paint')"
                                           ".some((e) => e.name === 'first-contentful-paint')")) &&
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
    chooseInPage(gesture);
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

void tst_WebPage::chooseInPage(const Gesture &gesture)
{
    click(QStringLiteral("#tools button:nth-child(%1)").arg(gesture.tool + 1));
    click(QStringLiteral("#palette button:nth-child(%1)").arg(gesture.paletteBox));
    m_page.evaluate(QStringLiteral("document.querySelectorAll('input[name=pen]')[%1].click()")
                        .arg(gesture.pen));
    m_page.evaluate(QStringLiteral("{ const f = document.getElementById('fill');"
                                   " if (f.checked !== %1) f.click(); }")
                        .arg(gesture.fill ? "true" : "false"));
    QVERIFY2(m_page.lastError().isEmpty(), qPrintable(m_page.lastError()));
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

void tst_WebPage::ownEllipseEqualsPeers_data()
{
    QTest::addColumn<int>("pen"); // 0 thin, 1 medium, 2 thick
    QTest::addColumn<QPointF>("press");
    QTest::addColumn<QPointF>("release");
    // The sides after the release's reduction by 1: odd sides put the centre on a half pixel,
    // which every peer reads rounded to the even neighbour.
    QTest::newRow("9 x 3, thin") << 0 << QPointF(100, 100) << QPointF(110, 104);
    QTest::newRow("10 x 4, thin") << 0 << QPointF(100, 100) << QPointF(111, 105);
    QTest::newRow("41 x 27, thick") << 2 << QPointF(85, 66) << QPointF(127, 94);
    QTest::newRow("40 x 26, thick") << 2 << QPointF(85, 66) << QPointF(126, 93);
    QTest::newRow("21 x 30, medium") << 1 << QPointF(301, 151) << QPointF(323, 182);
    QTest::newRow("30 x 21, medium") << 1 << QPointF(300, 150) << QPointF(331, 172);
    QTest::newRow("101 x 57, thick") << 2 << QPointF(350, 200) << QPointF(452, 258);
}

// The page draws its own ellipse from the line it sends: its picture is the server's and
// every peer's, pixel for pixel.
void tst_WebPage::ownEllipseEqualsPeers()
{
    QFETCH(int, pen);
    QFETCH(QPointF, press);
    QFETCH(QPointF, release);
    const Gesture gesture{2, 6, pen, false, {press, release}};
    const QByteArray line = desktopLines(gesture);
    QVERIFY2(line.startsWith("120 "), line.constData());
    const int before = m_page.evaluate(DrawnScript).toInt();
    m_peer->received.clear();
    drawInPage(gesture);
    QVERIFY2(m_peer->waitFor([&] { return withoutCounts(m_peer->received) == line; }),
             m_peer->received.constData());
    QVERIFY(m_page.waitUntil(DrawnScript + QStringLiteral(" === %1").arg(before + 1)));
    const QImage page = pagePicture();
    QVERIFY(nonWhitePixels(page) > 0);
    QString difference = firstDifference(page, drawnFrom(line));
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
    difference = firstDifference(page, serverPicture());
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

// Sets the browser to the device's screen and loads the page on it.
bool tst_WebPage::emulate(const Device &device)
{
    const bool upright = device.height > device.width;
    m_page.call(QStringLiteral("Emulation.setDeviceMetricsOverride"),
                {{"width", device.width},
                 {"height", device.height},
                 {"deviceScaleFactor", device.scale},
                 {"mobile", device.touch},
                 {"screenOrientation",
                  QJsonObject{{"type", upright ? "portraitPrimary" : "landscapePrimary"},
                              {"angle", upright ? 0 : 90}}}});
    if (!m_page.lastError().isEmpty())
        return false;
    m_page.call(QStringLiteral("Emulation.setTouchEmulationEnabled"),
                {{"enabled", device.touch}, {"maxTouchPoints", 5}});
    if (!m_page.lastError().isEmpty())
        return false;
    m_emulating = true;
    if (!openPage() || !measureCanvas())
        return false;
    // Two frames drawn and handed to the compositor, which routes the fingers by them.
    m_page.evaluate(QStringLiteral("new Promise((done) => requestAnimationFrame(() =>"
                                   " requestAnimationFrame(() => setTimeout(done, 0))))"));
    return m_page.lastError().isEmpty();
}

void tst_WebPage::endEmulation()
{
    m_page.call(QStringLiteral("Emulation.clearDeviceMetricsOverride"));
    m_page.call(QStringLiteral("Emulation.setTouchEmulationEnabled"), {{"enabled", false}});
    m_emulating = false;
}

// Touch events: one per set of points (pressed, moved or lifted as the set changes), each
// finger keeping its id; the points are picture pixels where the picture is now. With a
// start, the events carry their own times, `stepSeconds` apart.
bool tst_WebPage::fingers(const Touches &touches, double startSeconds, double stepSeconds)
{
    qsizetype down = 0;
    for (qsizetype i = 0; i < touches.size(); ++i) {
        const QList<QPointF> &points = touches[i];
        QJsonArray list;
        for (qsizetype id = 0; id < points.size(); ++id) {
            const QPointF at = viewportPoint(points[id]);
            list.append(QJsonObject{{"x", at.x()}, {"y", at.y()}, {"id", int(id)}});
        }
        // A finger lifted while others stay is a move of those that stay.
        const QString type = points.size() > down ? QStringLiteral("touchStart")
                             : points.isEmpty()   ? QStringLiteral("touchEnd")
                                                  : QStringLiteral("touchMove");
        QJsonObject params{{"type", type}, {"touchPoints", list}};
        if (startSeconds > 0)
            params.insert("timestamp", startSeconds + double(i) * stepSeconds);
        m_page.call(QStringLiteral("Input.dispatchTouchEvent"), params);
        if (!m_page.lastError().isEmpty())
            return false;
        down = points.size();
    }
    return true;
}

// A tap, or a click, on the middle of a picture pixel.
bool tst_WebPage::tap(QPointF pixel, bool byTouch)
{
    if (byTouch)
        return fingers({{pixel}, {}});
    const QPointF at = viewportPoint(pixel);
    return m_page.mouse(QStringLiteral("mouseMoved"), at.x(), at.y(), QStringLiteral("none"), 0) &&
           m_page.mouse(QStringLiteral("mousePressed"), at.x(), at.y(), QStringLiteral("left"),
                        1) &&
           m_page.mouse(QStringLiteral("mouseReleased"), at.x(), at.y(), QStringLiteral("left"), 0);
}

// A pen's stroke along the points, in picture pixels.
bool tst_WebPage::pen(const QList<QPointF> &points)
{
    const auto event = [&](const char *type, QPointF pixel, const char *button, int buttons) {
        const QPointF at = viewportPoint(pixel);
        QJsonObject params{{"type", type},     {"x", at.x()},        {"y", at.y()},
                           {"button", button}, {"buttons", buttons}, {"pointerType", "pen"}};
        if (QByteArray(type) != "mouseMoved")
            params.insert("clickCount", 1);
        m_page.call(QStringLiteral("Input.dispatchMouseEvent"), params);
        return m_page.lastError().isEmpty();
    };
    bool ok = event("mouseMoved", points.first(), "none", 0) &&
              event("mousePressed", points.first(), "left", 1);
    for (qsizetype i = 1; ok && i < points.size(); ++i)
        ok = event("mouseMoved", points[i], "left", 1);
    return ok && event("mouseReleased", points.last(), "left", 0);
}

// What the TCP peer got from the page up to its Clear all, which this presses; the counts
// aside.
QByteArray tst_WebPage::sentUpToClear()
{
    click(QStringLiteral("#clear"));
    if (!m_peer->waitForLine("100 Cls\r\n"))
        return "no clear: " + m_peer->received;
    const QByteArray sent = withoutCounts(m_peer->received);
    return sent.left(sent.size() - qsizetype(strlen("100 Cls\r\n")));
}

// With QUIBBO_SCREENSHOT_DIR set, the page as it looks now goes there as NAME.png.
void tst_WebPage::saveScreenshot(const QString &name)
{
    const QString dir = qEnvironmentVariable("QUIBBO_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    const QJsonObject shot =
        m_page.call(QStringLiteral("Page.captureScreenshot"), {{"format", "png"}});
    QFile file(QDir(dir).filePath(name + QStringLiteral(".png")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::fromBase64(shot.value("data").toString().toLatin1()));
}

void tst_WebPage::pictureFitsEveryScreen_data()
{
    QTest::addColumn<Device>("device");
    QTest::newRow("phone upright") << Device{390, 844, 3, true};
    QTest::newRow("phone on its side") << Device{844, 390, 3, true};
    QTest::newRow("small phone upright") << Device{360, 640, 2, true};
    QTest::newRow("small phone on its side") << Device{640, 360, 2, true};
    QTest::newRow("tablet upright") << Device{768, 1024, 2, true};
    QTest::newRow("desktop window") << Device{1280, 800, 1, false};
    QTest::newRow("large desktop") << Device{1920, 1080, 1, false};
}

// On every screen the picture is as large as its place allows (a whole factor once it can be
// doubled, else filling), everything is within reach without scrolling, every control is a
// finger's size on a touch screen and no label breaks inside a word; a tap or click on the
// middle of a picture pixel draws on that pixel, and a finger's stroke sends the lines the
// window sends for it.
void tst_WebPage::pictureFitsEveryScreen()
{
    QFETCH(Device, device);
    QVERIFY2(emulate(device), qPrintable(m_page.lastError()));
    const QJsonObject figures = layout();
    const QRectF picture = rectOf(figures.value("picture"));
    const QRectF stage = rectOf(figures.value("stage"));
    const QRectF viewport(0, 0, device.width, device.height);
    const bool upright = device.height > device.width;
    qInfo("%d x %d at %gx: the picture is %g x %g CSS pixels (%g x %g device pixels), scale %g",
          device.width, device.height, device.scale, picture.width(), picture.height(),
          picture.width() * device.scale, picture.height() * device.scale,
          picture.width() / Canvas::Width);

    // The picture's size: whole factors where they fit, else as large as the place allows.
    const double pixel = 1 / device.scale;
    const double scale = picture.width() / Canvas::Width;
    QVERIFY(qAbs(picture.height() - scale * Canvas::Height) <= pixel);
    const double edge = 4; // the sunken edge, 2 pixels each side
    const double room = upright ? (stage.width() - edge) / Canvas::Width
                                : qMin((stage.width() - edge) / Canvas::Width,
                                       (stage.height() - edge) / Canvas::Height);
    if (room >= 2) {
        QCOMPARE(scale, std::floor(room));
    } else {
        QVERIFY2(qAbs(picture.width() - std::min(room * Canvas::Width, stage.width() - edge)) <=
                         pixel ||
                     qAbs(picture.height() - room * Canvas::Height) <= pixel,
                 qPrintable(QStringLiteral("room %1").arg(room)));
    }
    if (upright && room < 2) // the whole width, but for the page's margin and the edge
        QVERIFY(picture.width() >= device.width - 12 - pixel);
    if (!upright) { // the tools left of the picture, the palette right of it
        QVERIFY(rectOf(figures.value("tools")).right() <= picture.left());
        QVERIFY(rectOf(figures.value("palette")).left() >= picture.right());
    }
    // The picture's corner on a whole device pixel.
    QVERIFY(qAbs(picture.left() * device.scale - std::round(picture.left() * device.scale)) < 0.1);
    QVERIFY(qAbs(picture.top() * device.scale - std::round(picture.top() * device.scale)) < 0.1);

    // Nothing out of reach: the page needs no scrolling and every control is on the screen.
    const QJsonObject page = figures.value("page").toObject();
    QVERIFY(page.value("w").toDouble() <= device.width);
    QVERIFY(page.value("h").toDouble() <= device.height);
    QVERIFY(viewport.contains(picture));
    const QJsonArray controls = figures.value("controls").toArray();
    QVERIFY(controls.size() >= 27); // 4 menu, 4 pen, 4 tools, the view, 16 colours, the picture
    for (const QJsonValue &value : controls) {
        const QJsonObject control = value.toObject();
        const QRectF box = rectOf(control);
        const QString name = control.value("name").toString();
        QVERIFY2(viewport.contains(box), qPrintable(name));
        QVERIFY2(control.value("lines").toInt() <= 1, qPrintable(name));
        if (device.touch)
            QVERIFY2(
                box.width() >= 44 && box.height() >= 44,
                qPrintable(
                    QStringLiteral("%1: %2 x %3").arg(name).arg(box.width()).arg(box.height())));
    }
    // Something on the picture from the TCP peer, drawn at this scale too.
    const QByteArray scene = "130 20 20 120 70 BF 255 1\r\n120 300 120 80 0.5 16711680 10\r\n"
                             "110 10 260 470 10 32768 5\r\n130 180 150 120 90 B 8388736 5\r\n"
                             "120 400 210 40 1 65535 5\r\n";
    const int before = m_page.evaluate(DrawnScript).toInt();
    QVERIFY(m_peer->send(scene));
    QVERIFY(m_page.waitUntil(DrawnScript + QStringLiteral(" === %1").arg(before + 5)));
    saveScreenshot(QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), '-'));

    // Taps on the middle of chosen pixels, corners and all, each a dot of the line tool.
    const QList<QPointF> pixels{{0, 0}, {480, 270}, {240, 135}, {1, 269}, {479, 1}, {123, 77}};
    QByteArray expected;
    m_peer->received.clear();
    chooseInPage(Gesture{1, 2, 0, false, {}});
    for (const QPointF &at : pixels) {
        expected += desktopLines(Gesture{1, 2, 0, false, {at}});
        QVERIFY(tap(at, device.touch));
    }
    QCOMPARE(sentUpToClear(), expected);

    // A finger's freehand stroke sends exactly what the window sends for the same pixels.
    if (device.touch) {
        const Gesture stroke{
            0, 11, 1, false, {{250, 200}, {255, 190}, {262, 181}, {290, 160}}, false, false, true};
        m_peer->received.clear();
        drawInPage(stroke);
        QCOMPARE(sentUpToClear(), desktopLines(stroke));
    }
}

void tst_WebPage::twoFingersDrawNothing_data()
{
    QTest::addColumn<int>("tool");
    QTest::addColumn<Touches>("touches");
    QTest::addColumn<bool>("zooms");
    QTest::newRow("pinch out") << 0
                               << Touches{{{200, 130}, {260, 150}},
                                          {{180, 120}, {290, 160}},
                                          {{150, 110}, {330, 170}},
                                          {}}
                               << true;
    QTest::newRow("pinch out and move") << 1
                                        << Touches{{{200, 130}, {260, 150}},
                                                   {{150, 110}, {330, 170}},
                                                   {{170, 130}, {350, 190}},
                                                   {{190, 150}, {370, 210}},
                                                   {{190, 150}},
                                                   {}}
                                        << true;
    QTest::newRow("second finger joins a freehand stroke")
        << 0
        << Touches{{{100, 100}}, {{103, 101}}, {{104, 102}, {200, 120}}, {{90, 96}, {230, 130}}, {}}
        << true;
    QTest::newRow("second finger joins a straight line")
        << 1
        << Touches{{{50, 50}}, {{150, 100}}, {{150, 100}, {200, 120}}, {{140, 95}, {230, 130}}, {}}
        << true;
    QTest::newRow("second finger joins a box")
        << 3 << Touches{{{50, 50}}, {{150, 100}}, {{150, 100}, {200, 120}}, {{150, 100}}, {}}
        << false;
    QTest::newRow("two fingers pinch in")
        << 2 << Touches{{{150, 110}, {330, 170}}, {{200, 130}, {260, 150}}, {}} << false;
}

// Two fingers move and zoom the view and send nothing, also when the second joins a stroke
// the first began; the view's button puts the picture back as it was.
void tst_WebPage::twoFingersDrawNothing()
{
    QFETCH(int, tool);
    QFETCH(Touches, touches);
    QFETCH(bool, zooms);
    QVERIFY2(emulate(Device{390, 844, 3, true}), qPrintable(m_page.lastError()));
    const QRectF fitted = m_canvasArea;
    chooseInPage(Gesture{tool, 6, 1, false, {}});
    m_peer->received.clear();
    QVERIFY(fingers(touches));
    QCOMPARE(sentUpToClear(), QByteArray());

    const QRectF after = rectOf(layout().value("picture"));
    if (!zooms) {
        QCOMPARE(after, fitted);
        return;
    }
    QVERIFY2(after.width() > fitted.width() * 1.2,
             qPrintable(QStringLiteral("%1 wide").arg(after.width())));
    QVERIFY(after.contains(fitted)); // the zoomed picture covers its whole place
    QVERIFY(!m_page.evaluate(QStringLiteral("document.getElementById('fit').disabled")).toBool());
    click(QStringLiteral("#fit"));
    QCOMPARE(rectOf(layout().value("picture")), fitted);
    QVERIFY(m_page.evaluate(QStringLiteral("document.getElementById('fit').disabled")).toBool());
}

// On a zoomed picture a tap on the middle of a pixel still draws on that pixel.
void tst_WebPage::zoomedTapDrawsExactly()
{
    QVERIFY2(emulate(Device{390, 844, 3, true}), qPrintable(m_page.lastError()));
    const QRectF frame = m_canvasArea;
    QVERIFY(fingers({{{220, 130}, {260, 140}}, {{160, 110}, {320, 160}}, {}}));
    QVERIFY(measureCanvas());
    QVERIFY(m_canvasArea.width() > frame.width() * 2);
    chooseInPage(Gesture{1, 14, 0, false, {}});
    // Pixels seen in the frame now: its middle and near its corners.
    const auto pixelAt = [&](QPointF viewport) {
        return QPointF(
            std::floor((viewport.x() - m_canvasArea.left()) * Canvas::Width / m_canvasArea.width()),
            std::floor((viewport.y() - m_canvasArea.top()) * Canvas::Height /
                       m_canvasArea.height()));
    };
    QByteArray expected;
    m_peer->received.clear();
    for (const QPointF &seen :
         {frame.center(), frame.topLeft() + QPointF(8, 8), frame.bottomRight() - QPointF(8, 8)}) {
        const QPointF pixel = pixelAt(seen);
        expected += desktopLines(Gesture{1, 14, 0, false, {pixel}});
        QVERIFY(tap(pixel, true));
        // A tap on a zoomed picture goes out once it is clear it was no double tap.
        QVERIFY(m_peer->waitFor([&] { return withoutCounts(m_peer->received) == expected; }));
    }
    saveScreenshot(QStringLiteral("phone-zoomed"));
    QCOMPARE(sentUpToClear(), expected);
}

// Two quick taps on a zoomed picture put the view back, and draw nothing.
void tst_WebPage::doubleTapPutsViewBack()
{
    QVERIFY2(emulate(Device{390, 844, 3, true}), qPrintable(m_page.lastError()));
    const QRectF fitted = m_canvasArea;
    QVERIFY(fingers({{{220, 130}, {260, 140}}, {{160, 110}, {320, 160}}, {}}));
    QVERIFY(rectOf(layout().value("picture")).width() > fitted.width() * 2);
    chooseInPage(Gesture{0, 6, 0, false, {}});
    m_peer->received.clear();
    const double now = double(QDateTime::currentMSecsSinceEpoch()) / 1000;
    QVERIFY(fingers({{{240, 135}}, {}, {{241, 136}}, {}}, now, 0.06));
    QVERIFY(m_page.waitUntil(QStringLiteral("document.getElementById('fit').disabled")));
    QCOMPARE(rectOf(layout().value("picture")), fitted);
    QCOMPARE(sentUpToClear(), QByteArray());
}

// Once a pen has drawn, a hand on the screen draws nothing: fingers only move the view.
void tst_WebPage::fingersOnlyMoveViewOncePenIsUsed()
{
    QVERIFY2(emulate(Device{768, 1024, 2, true}), qPrintable(m_page.lastError()));
    const Gesture byPen{0, 14, 1, false, {{40, 40}, {60, 50}, {90, 70}, {120, 75}}};
    chooseInPage(byPen);
    m_peer->received.clear();
    QVERIFY(pen(byPen.points));
    QVERIFY(fingers({{{200, 200}}, {{230, 180}}, {{260, 160}}, {{300, 150}}, {}}));
    QCOMPARE(sentUpToClear(), desktopLines(byPen));
}

void tst_WebPage::turnedAwaySaysWhy_data()
{
    QTest::addColumn<int>("cause"); // 0 a full room, 1 the server stopped, 2 no server there
    QTest::addColumn<QString>("reason");
    QTest::newRow("room full") << 0 << QStringLiteral("部屋が満員です");
    QTest::newRow("server stopped") << 1 << QStringLiteral("サーバーが終了しました");
    QTest::newRow("no server") << 2 << QStringLiteral("サーバーに接続できません");
}

// Whatever put the page out of the room, its status says why, in its own words.
void tst_WebPage::turnedAwaySaysWhy()
{
    QFETCH(int, cause);
    QFETCH(QString, reason);
    QCOMPARE(m_page.evaluate(ReasonScript).toString(), QString());
    stopServer();
    QVERIFY2(statusBecomes(QStringLiteral("切断しました")), qPrintable(status()));
    if (cause == 0) {
        // One client is all this room takes, and a TCP peer is it.
        QVERIFY2(startServer({QStringLiteral("--max-clients"), QStringLiteral("1")}),
                 m_server->log().constData());
        m_peer = std::make_unique<RawPeer>(m_tcpPort);
        QVERIFY(m_peer->waitForLine("300 2\r\n"));
    }
    if (cause != 1)
        click(QStringLiteral("#connect"));
    QVERIFY2(m_page.waitUntil(ReasonScript + QStringLiteral(" === ") + quoted(reason)),
             qPrintable(m_page.evaluate(ReasonScript).toString()));
    QCOMPARE(status(), QStringLiteral("切断しました"));
    if (cause == 0) // nobody was told of a newcomer
        QVERIFY(!m_peer->received.contains("300 3"));
    if (cause == 2) // the browser reports the refused connection as an error of its own
        m_page.events().clear();
}

// A page that is left leaves the room, so the count is of pages somebody sees; shown again
// from the back/forward cache, it is in again. A browser of its own, with that cache.
void tst_WebPage::leftPageLeavesRoom()
{
    ChromiumProcess browser;
    QVERIFY2(browser.start(), browser.log().constData());
    CdpSession page;
    QVERIFY(page.open(browser.devToolsUrl()));
    QVERIFY2(page.attachNewPage(), qPrintable(page.lastError()));
    page.call(QStringLiteral("Page.enable"));
    // The server, the shared page and the TCP peer are in; this page makes four.
    m_peer->received.clear();
    page.call(QStringLiteral("Page.navigate"),
              {{"url", QStringLiteral("http://127.0.0.1:%1/").arg(m_webPort)}});
    QVERIFY2(m_peer->waitForLine("300 4\r\n"), m_peer->received.constData());
    QVERIFY(page.waitUntil(StatusScript + QStringLiteral(" === '4 人接続中'")));

    m_peer->received.clear();
    page.call(QStringLiteral("Page.navigate"), {{"url", "about:blank"}});
    QVERIFY2(m_peer->waitForLine("300 3\r\n"), m_peer->received.constData());

    m_peer->received.clear();
    page.evaluate(QStringLiteral("history.back()"));
    QVERIFY2(m_peer->waitForLine("300 4\r\n"), m_peer->received.constData());
    QVERIFY(page.waitUntil(StatusScript + QStringLiteral(" === '4 人接続中'")));
    const bool cached =
        std::none_of(page.events().cbegin(), page.events().cend(), [](const QJsonObject &event) {
            return event.value("method").toString() ==
                   QLatin1String("Page.backForwardCacheNotUsed");
        });
    qInfo("back on the page: %s", cached ? "shown again from the back/forward cache"
                                         : "loaded anew (the cache was not used)");
}

void tst_WebPage::cleanupTestCase()
{
    stopServer();
    m_browser.stop();
}

QTEST_GUILESS_MAIN(tst_WebPage)
#include "tst_webpage.moc"
