// The page with keys in a real browser (Debian's chromium, headless, over the DevTools
// protocol) against a quibbo-server that has a join key and a view key: the join link draws,
// the view link watches with its tools hidden and draws nothing, a link without the key or
// with a wrong one is refused and says so. Set QUIBBO_SCREENSHOTS to a folder to keep a
// screenshot of each page there.
#include "../support/CdpSession.h"
#include "../support/ChromiumProcess.h"
#include "../support/RawPeer.h"
#include "../support/ServerProcess.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

namespace {

const QByteArray JoinKey = "join-Fq3vX9kLm2Pz7Rt";
const QByteArray ViewKey = "view-Hb8sW4nQy6Jd1Ce";

const QString StatusScript = QStringLiteral("document.getElementById('status').textContent");
const QString NoteScript = QStringLiteral("document.getElementById('note').textContent");
const QString DrawnScript =
    QStringLiteral("Number(document.getElementById('picture').dataset.drawn)");
// Whether the element is shown at all.
const QString ShownScript =
    QStringLiteral("getComputedStyle(document.querySelector('%1')).display !== 'none'");
// The picture's pixels, once the frames that were due have been drawn.
const QString PixelsScript = QStringLiteral(R"((async () => {
  await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
  const canvas = document.getElementById('picture');
  const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
  let sum = 0;
  for (let i = 0; i < data.length; i += 1) sum = (sum * 31 + data[i]) % 1000000007;
  return sum;
})())");

} // namespace

class tst_PageKeys : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void joinLinkDraws();
    void viewLinkWatches();
    void refusedLinks_data();
    void refusedLinks();
    void cleanupTestCase();

private:
    bool openPage(const QByteArray &fragment);
    QStringList pageErrors();
    void drag(QPointF from, QPointF to);
    QRectF canvasArea();
    void screenshot(const QString &name);

    QTemporaryDir m_dir;
    std::unique_ptr<ServerProcess> m_server;
    ChromiumProcess m_browser;
    CdpSession m_page;
    std::unique_ptr<RawPeer> m_peer;
    int m_loads = 0;
};

void tst_PageKeys::initTestCase()
{
    if (ChromiumProcess::program().isEmpty())
        QSKIP("chromium is not installed (apt-get install chromium); the browser test needs it");
    const QString program = qEnvironmentVariable("QUIBBO_SERVER_BIN");
    QVERIFY2(!program.isEmpty(), "QUIBBO_SERVER_BIN is not set");
    for (const auto &[name, key] : {std::pair{"join", JoinKey}, std::pair{"view", ViewKey}}) {
        QFile file(m_dir.filePath(QLatin1String(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(key + "\n");
    }
    m_server = std::make_unique<ServerProcess>(program, false);
    QVERIFY2(m_server->start({"--web", "0", "--join-key-file", m_dir.filePath("join"),
                              "--view-key-file", m_dir.filePath("view")}),
             m_server->log().constData());
    QVERIFY2(m_browser.start(), m_browser.log().constData());
    QVERIFY(m_page.open(m_browser.devToolsUrl()));
    QVERIFY2(m_page.attachNewPage(), qPrintable(m_page.lastError()));
    m_page.call(QStringLiteral("Runtime.enable"));
    m_page.call(QStringLiteral("Log.enable"));
}

// A TCP peer in the room for every case, and no events of a case before.
void tst_PageKeys::init()
{
    m_peer = std::make_unique<RawPeer>(m_server->port());
    QVERIFY(m_peer->ok());
    QVERIFY(m_peer->waitForLine("300 "));
    m_page.events().clear();
}

// Loads the page anew under the link with `fragment`, and waits until it has tried to join.
bool tst_PageKeys::openPage(const QByteArray &fragment)
{
    const QString load = QStringLiteral("?load=%1").arg(++m_loads);
    const QString address = QStringLiteral("http://127.0.0.1:%1/%2#%3")
                                .arg(m_server->webPort())
                                .arg(load, QString::fromLatin1(fragment));
    m_page.call(QStringLiteral("Page.navigate"), {{"url", address}});
    return m_page.lastError().isEmpty() &&
           m_page.waitUntil(QStringLiteral("location.search === '%1' && "
                                           "document.body?.dataset.ready === 'true'")
                                .arg(load)) &&
           m_page.waitUntil(StatusScript + QStringLiteral(" !== '接続待機中'"));
}

QStringList tst_PageKeys::pageErrors()
{
    QStringList errors;
    for (const QJsonObject &event : std::as_const(m_page.events())) {
        const QString method = event.value("method").toString();
        const QJsonObject params = event.value("params").toObject();
        const bool error =
            method == QLatin1String("Runtime.exceptionThrown") ||
            (method == QLatin1String("Log.entryAdded") &&
             params.value("entry").toObject().value("level").toString() == QLatin1String("error"));
        if (error)
            errors << QString::fromUtf8(QJsonDocument(params).toJson(QJsonDocument::Compact));
    }
    return errors;
}

QRectF tst_PageKeys::canvasArea()
{
    const QJsonObject area =
        m_page
            .evaluate(QStringLiteral(
                "(() => { const r = document.getElementById('overlay').getBoundingClientRect();"
                " return {x: r.left, y: r.top, w: r.width, h: r.height}; })()"))
            .toObject();
    return QRectF(area.value("x").toDouble(), area.value("y").toDouble(),
                  area.value("w").toDouble(), area.value("h").toDouble());
}

// A freehand drag with the left button, between points in the picture's pixels.
void tst_PageKeys::drag(QPointF from, QPointF to)
{
    const QRectF area = canvasArea();
    QVERIFY(!area.isEmpty());
    const auto at = [&](QPointF p) {
        return QPointF(area.left() + (p.x() + 0.5) * area.width() / 481,
                       area.top() + (p.y() + 0.5) * area.height() / 271);
    };
    const QString none = QStringLiteral("none");
    const QString left = QStringLiteral("left");
    QVERIFY(m_page.mouse(QStringLiteral("mouseMoved"), at(from).x(), at(from).y(), none, 0));
    QVERIFY(m_page.mouse(QStringLiteral("mousePressed"), at(from).x(), at(from).y(), left, 1));
    const QPointF middle = (from + to) / 2;
    QVERIFY(m_page.mouse(QStringLiteral("mouseMoved"), at(middle).x(), at(middle).y(), left, 1));
    QVERIFY(m_page.mouse(QStringLiteral("mouseMoved"), at(to).x(), at(to).y(), left, 1));
    QVERIFY(m_page.mouse(QStringLiteral("mouseReleased"), at(to).x(), at(to).y(), left, 0));
}

void tst_PageKeys::screenshot(const QString &name)
{
    const QString folder = qEnvironmentVariable("QUIBBO_SCREENSHOTS");
    if (folder.isEmpty())
        return;
    const QJsonObject shot = m_page.call(QStringLiteral("Page.captureScreenshot"));
    QFile file(QDir(folder).filePath(name));
    if (file.open(QIODevice::WriteOnly))
        file.write(QByteArray::fromBase64(shot.value("data").toString().toLatin1()));
}

// The join link: the page joins with its tools, and what it draws reaches the TCP peer.
void tst_PageKeys::joinLinkDraws()
{
    QVERIFY2(openPage("key=" + JoinKey), qPrintable(m_page.evaluate(StatusScript).toString()));
    QVERIFY2(m_page.waitUntil(StatusScript + QStringLiteral(".endsWith(' 人接続中')")),
             qPrintable(m_page.evaluate(StatusScript).toString()));
    QCOMPARE(m_page.evaluate(QStringLiteral("document.body.dataset.role")).toString(),
             QStringLiteral("draw"));
    for (const char *part : {"#tools", ".pen", ".colours", "#clear"})
        QVERIFY2(m_page.evaluate(QString(ShownScript).arg(QLatin1String(part))).toBool(), part);
    QCOMPARE(m_page.evaluate(NoteScript).toString(), QString());

    m_peer->received.clear();
    drag({40, 40}, {200, 120});
    // A freehand drag's steps, as the window sends them: from the first move on.
    QVERIFY2(m_peer->waitForLine("110 120 80 200 120 0 1\r\n"), m_peer->received.constData());
    QVERIFY(m_peer->received.contains("110 120 80 120 80 0 1\r\n"));
    screenshot(QStringLiteral("page-join.png"));
    QVERIFY2(m_server->waitForLog("web 127.0.0.1:"), m_server->log().constData());
    const QStringList errors = pageErrors();
    QVERIFY2(errors.isEmpty(), qPrintable(errors.join(QLatin1Char('\n'))));
}

// The view link: the page is counted and shows what the others draw, without its tools,
// and a drag on the picture draws nothing, not even on its own picture.
void tst_PageKeys::viewLinkWatches()
{
    QVERIFY2(openPage("key=" + ViewKey), qPrintable(m_page.evaluate(StatusScript).toString()));
    QVERIFY2(m_page.waitUntil(StatusScript + QStringLiteral(".endsWith(' 人接続中')")),
             qPrintable(m_page.evaluate(StatusScript).toString()));
    QCOMPARE(m_page.evaluate(QStringLiteral("document.body.dataset.role")).toString(),
             QStringLiteral("view"));
    for (const char *part : {"#tools", ".pen", ".colours", "#clear"})
        QVERIFY2(!m_page.evaluate(QString(ShownScript).arg(QLatin1String(part))).toBool(), part);
    for (const char *part : {"#connect", "#disconnect", "#save", "#picture"})
        QVERIFY2(m_page.evaluate(QString(ShownScript).arg(QLatin1String(part))).toBool(), part);
    QCOMPARE(m_page.evaluate(NoteScript).toString(),
             QStringLiteral("見るだけの参加です。描くことはできません。"));

    // What the TCP peer draws arrives.
    const int before = m_page.evaluate(DrawnScript).toInt();
    QVERIFY(m_peer->send("130 100 60 200 120 BF 255 5\r\n"));
    QVERIFY(m_page.waitUntil(DrawnScript + QStringLiteral(" > %1").arg(before)));
    const double drawn = m_page.evaluate(PixelsScript).toDouble();

    // A drag changes nothing on the page's own picture.
    const int handled = m_page.evaluate(DrawnScript).toInt();
    drag({20, 200}, {400, 30});
    QCOMPARE(m_page.evaluate(PixelsScript).toDouble(), drawn);
    QCOMPARE(m_page.evaluate(DrawnScript).toInt(), handled);
    screenshot(QStringLiteral("page-view.png"));
    QVERIFY2(m_server->waitForLog("view 127.0.0.1:"), m_server->log().constData());
    const QStringList errors = pageErrors();
    QVERIFY2(errors.isEmpty(), qPrintable(errors.join(QLatin1Char('\n'))));
}

void tst_PageKeys::refusedLinks_data()
{
    QTest::addColumn<QByteArray>("fragment");
    QTest::addColumn<QString>("note");
    QTest::newRow("no key") << QByteArray()
                            << QStringLiteral("入れませんでした。この部屋には鍵付きのリンク "
                                              "(#key=…) が必要か、サーバーが止まっています。");
    QTest::newRow("wrong key")
        << QByteArray("key=join-Fq3vX9kLm2Pz7Ru")
        << QStringLiteral("入れませんでした。リンクの鍵が違うか、サーバーが止まっています。");
    QTest::newRow("a key no subprotocol can carry")
        << QByteArray("key=a%20b%20c%20d%20e%20f%20g%20h")
        << QStringLiteral("入れませんでした。この部屋には鍵付きのリンク "
                          "(#key=…) が必要か、サーバーが止まっています。");
}

// A link without the key, or with a wrong one, is refused before it joins, and the page says
// why it could not come in.
void tst_PageKeys::refusedLinks()
{
    QFETCH(QByteArray, fragment);
    QFETCH(QString, note);
    const qsizetype logged = m_server->log().size();
    QVERIFY(openPage(fragment));
    QVERIFY2(m_page.waitUntil(StatusScript + QStringLiteral(" === '切断しました'")),
             qPrintable(m_page.evaluate(StatusScript).toString()));
    QCOMPARE(m_page.evaluate(NoteScript).toString(), note);
    // Refusals in the same second are summed up in one line ("and 1 more turned away").
    QVERIFY(m_server->waitForLog("turned away", logged));
    if (fragment.isEmpty())
        screenshot(QStringLiteral("page-refused.png"));
}

void tst_PageKeys::cleanupTestCase()
{
    m_peer.reset();
    if (m_server)
        QCOMPARE(m_server->stop(SIGTERM), 0);
    m_browser.stop();
    if (m_server) {
        const QByteArray log = m_server->log();
        QVERIFY2(!log.contains(JoinKey) && !log.contains(ViewKey), log.constData());
    }
}

QTEST_GUILESS_MAIN(tst_PageKeys)
#include "tst_pagekeys.moc"
