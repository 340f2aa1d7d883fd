// The browser page behind the nginx configuration we ship, with TLS: Debian's nginx in
// front of quibbo-server --web, a certificate made by openssl, and headless chromium joining
// over https:// and wss://. A stroke drawn in the page reaches a plain TCP peer as the exact
// line, and the server logs the browser's address as the proxy forwarded it.
#include "../support/CdpSession.h"
#include "../support/ChromiumProcess.h"
#include "../support/RawPeer.h"
#include "../support/ServerProcess.h"

#include "canvas/Canvas.h"
#include "canvas/GestureController.h"
#include "canvas/ToolState.h"

#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Absolute path of nginx; when it is absent the whole test is skipped.
const QString NginxProgram = QStringLiteral("/usr/sbin/nginx");
// nginx reaches the server from this address, so the server can tell the proxy (trusted)
// from the browser it forwards (127.0.0.1).
const QString ProxyAddress = QStringLiteral("127.0.0.3");

// A port nobody listens on now; nginx cannot take port 0 and say which it got.
quint16 unusedPort()
{
    // Port 0 lets the system pick a free port; the probe closes it on return, so the number is
    // free then but not held, and 0 means listening failed.
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

} // namespace

class tst_TlsProxy : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void browserJoinsThroughTheProxy();
    void cleanupTestCase();

private:
    bool makeCertificate();
    bool startNginx();

    // Holds the certificate, key, both nginx configuration files, nginx's logs, pid and temporary
    // folders; all go with the test object.
    QTemporaryDir m_dir;
    // Created in initTestCase; cleanup stops it only if it was created.
    std::unique_ptr<ServerProcess> m_server;
    QProcess m_nginx;
    // The loopback port nginx serves TLS on; also part of the origin handed to the server.
    quint16 m_tlsPort = 0;
    ChromiumProcess m_browser;
    // DevTools session attached to a page of m_browser.
    CdpSession m_page;
};

bool tst_TlsProxy::makeCertificate()
{
    QProcess openssl;
    // A self-signed P-256 key and certificate without a passphrase, valid two days, whose subject
    // and alternative name are the address the page is opened at.
    openssl.start(QStringLiteral("openssl"),
                  {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                   "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                   "subjectAltName=IP:127.0.0.1", "-keyout", m_dir.filePath("key.pem"), "-out",
                   m_dir.filePath("cert.pem")});
    // False if openssl cannot start, does not finish within 30 seconds or exits non-zero.
    return openssl.waitForFinished(30000) && openssl.exitCode() == 0;
}

// The shipped site, with only what a test machine must change: its ports, its certificate,
// loopback addresses, and where nginx keeps its files.
bool tst_TlsProxy::startNginx()
{
    QFile shipped(QStringLiteral(QUIBBO_SOURCE_DIR "/packaging/nginx/quibbo.conf"));
    if (!shipped.open(QIODevice::ReadOnly))
        return false;
    QString site = QString::fromUtf8(shipped.readAll());
    // Each line to be rewritten must occur exactly once, so a reshaped shipped file fails here
    // instead of being half rewritten.
    const qsizetype replacements[] = {
        site.count(QStringLiteral("server 127.0.0.1:8080;")),
        site.count(QStringLiteral("listen 443 ssl http2;")),
        site.count(QStringLiteral("listen 80;")),
    };
    for (qsizetype found : replacements) {
        if (found != 1)
            return false; // the shipped file changed shape: the test must follow it
    }
    // The upstream points at the web port the server picked itself, so the server must be running
    // before this.
    site.replace(QStringLiteral("server 127.0.0.1:8080;"),
                 QStringLiteral("server 127.0.0.1:%1;").arg(m_server->webPort()));
    site.replace(QStringLiteral("listen 443 ssl http2;"),
                 QStringLiteral("listen 127.0.0.1:%1 ssl http2;").arg(m_tlsPort));
    // The plain listener moves to another free loopback port; the test never connects to it.
    site.replace(QStringLiteral("listen 80;"),
                 QStringLiteral("listen 127.0.0.1:%1;").arg(unusedPort()));
    // The IPv6 listeners are removed rather than rewritten, leaving nginx on loopback IPv4 only.
    site.remove(QStringLiteral("listen [::]:443 ssl http2;"));
    site.remove(QStringLiteral("listen [::]:80;"));
    // The certificate paths point at the pair openssl wrote into the temporary folder.
    site.replace(QStringLiteral("/etc/letsencrypt/live/draw.example.org/fullchain.pem"),
                 m_dir.filePath(QStringLiteral("cert.pem")));
    site.replace(QStringLiteral("/etc/letsencrypt/live/draw.example.org/privkey.pem"),
                 m_dir.filePath(QStringLiteral("key.pem")));

    const QString root = m_dir.path();
    // daemon off and master_process off keep nginx as the single process m_nginx started, so
    // terminating it stops nginx; every file nginx writes goes under the temporary folder.
    const QString main = QStringLiteral(R"(daemon off;
master_process off;
worker_processes 1;
pid %1/nginx.pid;
error_log %1/error.log warn;
events { worker_connections 64; }
http {
    access_log %1/access.log;
    client_body_temp_path %1/body;
    proxy_temp_path %1/proxy;
    fastcgi_temp_path %1/fastcgi;
    uwsgi_temp_path %1/uwsgi;
    scgi_temp_path %1/scgi;
    proxy_bind %2;
    include %1/quibbo.conf;
}
)")
                             .arg(root, ProxyAddress);
    // %1 becomes the folder in each place and %2 the proxy address.
    QFile siteFile(m_dir.filePath(QStringLiteral("quibbo.conf")));
    QFile mainFile(m_dir.filePath(QStringLiteral("nginx.conf")));
    if (!siteFile.open(QIODevice::WriteOnly) || !mainFile.open(QIODevice::WriteOnly))
        return false;
    siteFile.write(site.toUtf8());
    mainFile.write(main.toUtf8());
    // Closed before nginx -t so both files are fully written when nginx reads them.
    siteFile.close();
    mainFile.close();

    QProcess check;
    check.setProcessChannelMode(QProcess::MergedChannels);
    // -p sets nginx's prefix to the folder and -c names the main file; -t only checks the
    // configuration, and its output is printed on failure.
    check.start(NginxProgram, {"-t", "-p", root, "-c", mainFile.fileName()});
    if (!check.waitForFinished(20000) || check.exitCode() != 0) {
        qWarning("nginx -t: %s", check.readAll().constData());
        return false;
    }
    // Forwarded, so nginx's own messages appear in the test output.
    m_nginx.setProcessChannelMode(QProcess::ForwardedChannels);
    m_nginx.start(NginxProgram, {"-p", root, "-c", mainFile.fileName()});
    if (!m_nginx.waitForStarted(10000))
        return false;
    // Ready once the TLS port answers.
    return QTest::qWaitFor(
        [&] {
            // Polled for up to 10 seconds, each connect given 200 ms; the first that connects
            // means nginx listens on the TLS port.
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, m_tlsPort);
            return socket.waitForConnected(200);
        },
        10000);
}

void tst_TlsProxy::initTestCase()
{
    if (!QFile::exists(NginxProgram))
        QSKIP("nginx is not installed (apt-get install nginx); the proxy test needs it");
    if (ChromiumProcess::program().isEmpty())
        QSKIP("chromium is not installed (apt-get install chromium); the proxy test needs it");
    const QString program = qEnvironmentVariable("QUIBBO_SERVER_BIN");
    QVERIFY2(!program.isEmpty(), "QUIBBO_SERVER_BIN is not set");
    QVERIFY(m_dir.isValid());
    QVERIFY2(makeCertificate(), "openssl could not make a certificate");

    m_tlsPort = unusedPort();
    QVERIFY(m_tlsPort != 0);
    // The origin is the https address nginx serves, so it matches the Origin header the page sends
    // through the proxy.
    const QString origin = QStringLiteral("https://127.0.0.1:%1").arg(m_tlsPort);
    m_server = std::make_unique<ServerProcess>(program, false);
    // --web 0 lets the server pick its web port; --trust-proxy names the address nginx binds to.
    QVERIFY2(m_server->start({"--web", "0", "--web-origin", origin, "--trust-proxy", ProxyAddress}),
             m_server->log().constData());
    // Only after the server, since the configuration needs the server's web port.
    QVERIFY2(startNginx(), "nginx did not start with the shipped configuration");

    // The certificate is our own; nothing else of the browser's checks is relaxed.
    QVERIFY2(m_browser.start(true, {QStringLiteral("--ignore-certificate-errors")}),
             m_browser.log().constData());
    QVERIFY(m_page.open(m_browser.devToolsUrl()));
    QVERIFY2(m_page.attachNewPage(), qPrintable(m_page.lastError()));
}

void tst_TlsProxy::browserJoinsThroughTheProxy()
{
    // A plain TCP client on the server's own port, not through nginx.
    RawPeer peer(m_server->port());
    QVERIFY(peer.ok());
    // The peer must see this line before the page navigates and "300 3" once the page is ready, so
    // the browser's join is seen on the TCP side too.
    QVERIFY(peer.waitForLine("300 2\r\n"));

    const QString address = QStringLiteral("https://127.0.0.1:%1/").arg(m_tlsPort);
    m_page.call(QStringLiteral("Page.navigate"), {{"url", address}});
    QVERIFY2(m_page.lastError().isEmpty(), qPrintable(m_page.lastError()));
    // Waits until the page is on https, marked ready and its status text has the expected ending;
    // on timeout the server log is shown.
    QVERIFY2(m_page.waitUntil(QStringLiteral("location.protocol === 'https:' && "
                                             "document.body?.dataset.ready === 'true' && "
                                             "document.getElementById('status').textContent"
                                             ".endsWith(' 人接続中')")),
             m_server->log().constData());
    QVERIFY(peer.waitForLine("300 3\r\n"));

    // A straight line, medium red, as the desktop window would send it for the same gesture.
    const QPointF from(10, 200), to(150, 120);
    QByteArray expected;
    {
        // A desktop canvas and controller produce the expected bytes; every line the controller
        // emits is appended, and all are dropped with this scope.
        Canvas canvas;
        ToolState tools(canvas);
        GestureController controller(canvas, tools,
                                     [&](const QByteArray &line) { expected += line; });
        tools.picTool_Click(1);
        tools.picColor_Click(6);
        tools.menuLineM_Click();
        controller.MouseDown(GestureController::LeftButton, float(from.x()), float(from.y()));
        controller.MouseMove(GestureController::LeftButton, float(to.x()), float(to.y()));
        controller.MouseUp(GestureController::LeftButton, float(to.x()), float(to.y()));
    }
    // The stroke must have produced something starting with "110 "; the comparison below is
    // against all of it.
    QVERIFY(expected.startsWith("110 "));

    // Chooses in the page, in the same order, a tool button, a palette button and the second pen
    // radio, as the ToolState calls above chose on the desktop.
    for (const QString &script :
         {QStringLiteral("document.querySelector('#tools button:nth-child(2)').click()"),
          QStringLiteral("document.querySelector('#palette button:nth-child(6)').click()"),
          QStringLiteral("document.querySelectorAll('input[name=pen]')[1].click()")}) {
        m_page.evaluate(script);
        QVERIFY2(m_page.lastError().isEmpty(), qPrintable(m_page.lastError()));
    }
    const QJsonObject area =
        m_page
            .evaluate(QStringLiteral(
                "(() => { const r = document.getElementById('overlay').getBoundingClientRect();"
                " return {x: r.left, y: r.top, w: r.width, h: r.height}; })()"))
            .toObject();
    // Maps a canvas pixel to the centre of that pixel on the page's overlay: with the overlay at x
    // 8 and twice Canvas::Width wide, pixel x 10 lands at 8 + 10.5 × 2 = 29.
    const auto at = [&](QPointF pixel) {
        return QPointF(area["x"].toDouble() + (pixel.x() + 0.5) * area["w"].toDouble() / Canvas::Width,
                       area["y"].toDouble() +
                           (pixel.y() + 0.5) * area["h"].toDouble() / Canvas::Height);
    };
    const QString none = QStringLiteral("none"), left = QStringLiteral("left");
    // A move with no button first puts the pointer at the start; then press, a move with the left
    // button held and release, as one straight stroke.
    QVERIFY(m_page.mouse(QStringLiteral("mouseMoved"), at(from).x(), at(from).y(), none, 0));
    QVERIFY(m_page.mouse(QStringLiteral("mousePressed"), at(from).x(), at(from).y(), left, 1));
    QVERIFY(m_page.mouse(QStringLiteral("mouseMoved"), at(to).x(), at(to).y(), left, 1));
    QVERIFY(m_page.mouse(QStringLiteral("mouseReleased"), at(to).x(), at(to).y(), left, 0));

    // Drops what the peer received during the join, so only the stroke's bytes are compared.
    peer.received.clear();
    QVERIFY2(peer.waitForLine(expected), peer.received.constData());
    // Exact equality: the page must send the desktop's bytes and nothing more.
    QCOMPARE(peer.received, expected);

    // The browser's own address, as nginx forwarded it, not the proxy's.
    const QByteArray log = m_server->log();
    // The server must log the browser's loopback address taken from the forwarded header and never
    // nginx's own source address.
    QVERIFY2(log.contains("web 127.0.0.1"), log.constData());
    QVERIFY2(!log.contains("web " + ProxyAddress.toLatin1()), log.constData());
}

void tst_TlsProxy::cleanupTestCase()
{
    // The browser goes first, then nginx, and the server last, which must exit with 0 on SIGTERM.
    m_browser.stop();
    if (m_nginx.state() != QProcess::NotRunning) {
        m_nginx.terminate();
        // nginx gets 5 seconds to stop after terminate before it is killed.
        if (!m_nginx.waitForFinished(5000))
            m_nginx.kill();
    }
    if (m_server)
        QCOMPARE(m_server->stop(SIGTERM), 0);
}

QTEST_GUILESS_MAIN(tst_TlsProxy)
#include "tst_tlsproxy.moc"
