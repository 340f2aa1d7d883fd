// The page server answers only with the page's own files from the program's resources, every
// answer with the security headers, and nothing of the file system.
#include "../support/NetworkFixture.h"
#include "gateway/OriginPolicy.h"
#include "gateway/PageFiles.h"
#include "gateway/WebGateway.h"
#include "session/ServerSettings.h"

#include <QCommandLineParser>
#include <QFile>
#include <QTcpSocket>
#include <QtTest>

namespace {

// A parsed HTTP answer. Both of fetch's failure paths return a default Answer, so status 0 with
// empty headers and body means the connection failed or the answer never completed within WaitMs.
struct Answer
{
    int status = 0;
    // fetch trims and lower-cases each name, so lookups such as "content-type" match however the
    // server spells them; a repeated field keeps only its last value, because QMap::insert
    // replaces.
    QMap<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
};

// One request on a connection of its own, read until the server has sent the whole answer.
Answer fetch(quint16 port, const QByteArray &method, const QByteArray &target)
{
    // The socket lives only for this call and closes when fetch returns, so every request uses a
    // fresh connection and nothing is pipelined.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(WaitMs))
        return {};
    // The Host field carries the gateway's own port. No Connection field is sent, so the HTTP/1.1
    // connection may stay open; the end of the answer is therefore judged from content-length, not
    // from the connection closing.
    socket.write(method + ' ' + target +
                 " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) + "\r\n\r\n");
    QByteArray data;
    Answer answer;
    // qWaitFor calls this repeatedly. Each call appends what has arrived and parses the whole head
    // again, which is why the headers are cleared before they are refilled.
    const auto complete = [&] {
        data += socket.readAll();
        const qsizetype end = data.indexOf("\r\n\r\n");
        if (end < 0)
            return false;
        // Splitting on '\n' leaves a '\r' at the end of each line, which trimmed() removes below.
        // In "HTTP/1.1 404 Not Found" the second space-separated word is 404; a line without it
        // gives 0.
        const QList<QByteArray> lines = data.left(end).split('\n');
        answer.status = lines.first().split(' ').value(1).toInt();
        answer.headers.clear();
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            answer.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                  lines[i].mid(colon + 1).trimmed());
        }
        // The body is whatever followed the blank line so far, and may still be partial.
        answer.body = data.mid(end + 4);
        // Without content-length the length is -1, so the answer counts as complete as soon as its
        // head is in. Example: a head followed by 10 bytes of a 1200-byte file gives 10 >= 1200,
        // which is false, so the wait goes on.
        const qsizetype length = answer.headers.value("content-length", "-1").toLongLong();
        // A HEAD answer announces the file's length but carries no body, so waiting for that body
        // would only time out.
        return method == "HEAD" || answer.body.size() >= length;
    };
    // On timeout the caller gets status 0, which fails its first comparison.
    if (!QTest::qWaitFor(complete, WaitMs))
        return {};
    return answer;
}

} // namespace

// One gateway, started once in initTestCase, serves every data-driven case; the remaining cases
// test the file table, the origin check and option parsing without any connection.
class TestPageServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void answers_data();
    void answers();
    void typeOfEveryServedKind_data();
    void typeOfEveryServedKind();
    void origins_data();
    void origins();
    void options_data();
    void options();
    void portInUseIsAReason();

private:
    // Declared before m_gateway so that it is destroyed after it, since members are destroyed in
    // reverse order and the gateway is built on this session.
    Session m_session;
    std::unique_ptr<WebGateway> m_gateway;
};

void TestPageServer::initTestCase()
{
    QVERIFY(startServer(m_session));
    m_gateway = std::make_unique<WebGateway>(m_session);
    QString reason;
    // Port 0 is passed and the cases read the actual port back through port(); reason is printed
    // if listening fails.
    QVERIFY2(m_gateway->listen(QHostAddress::LocalHost, 0, &reason), qPrintable(reason));
}

void TestPageServer::answers_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("type");
    // An empty resource means the body is not compared.
    QTest::addColumn<QString>("resource"); // the body, when one is expected
    const QByteArray html = "text/html; charset=utf-8";
    const QByteArray text = "text/plain; charset=utf-8";
    const QString index = QStringLiteral(":/page/index.html");
    QTest::newRow("root") << QByteArray("GET") << QByteArray("/") << 200 << html << index;
    QTest::newRow("index by name")
        << QByteArray("GET") << QByteArray("/index.html") << 200 << html << index;
    QTest::newRow("root, query") << QByteArray("GET") << QByteArray("/?x=1") << 200 << html
                                 << index;
    QTest::newRow("head") << QByteArray("HEAD") << QByteArray("/") << 200 << html << QString();
    QTest::newRow("missing file") << QByteArray("GET") << QByteArray("/missing.js") << 404 << text
                                  << QString();
    // These rows try parent segments, escaped dots, an escaped slash and a doubled slash; each
    // must end in a 404 rather than reach a file outside the page.
    QTest::newRow("parent folder")
        << QByteArray("GET") << QByteArray("/../CMakeLists.txt") << 404 << text << QString();
    QTest::newRow("escaped dots") << QByteArray("GET") << QByteArray("/%2e%2e/%2e%2e/etc/passwd")
                                  << 404 << text << QString();
    QTest::newRow("escaped slash")
        << QByteArray("GET") << QByteArray("/..%2findex.html") << 404 << text << QString();
    QTest::newRow("absolute path")
        << QByteArray("GET") << QByteArray("//etc/passwd") << 404 << text << QString();
    // The resource folder's name is not reachable as a path; only names below it are.
    QTest::newRow("resource prefix")
        << QByteArray("GET") << QByteArray("/page/index.html") << 404 << text << QString();
    QTest::newRow("hidden name") << QByteArray("GET") << QByteArray("/.git") << 404 << text
                                 << QString();
    QTest::newRow("trailing slash")
        << QByteArray("GET") << QByteArray("/index.html/") << 404 << text << QString();
    // A .txt file gets a 404, matching the empty type that typeOf gives notes.txt below.
    QTest::newRow("kind never served")
        << QByteArray("GET") << QByteArray("/index.txt") << 404 << text << QString();
    // /ws without upgrade fields is answered like any unknown path.
    QTest::newRow("socket path without upgrade")
        << QByteArray("GET") << QByteArray("/ws") << 404 << text << QString();
    // Every method except GET and HEAD gets 405, and answers() then checks its Allow field.
    QTest::newRow("post") << QByteArray("POST") << QByteArray("/") << 405 << text << QString();
    QTest::newRow("put") << QByteArray("PUT") << QByteArray("/index.html") << 405 << text
                         << QString();
    QTest::newRow("delete") << QByteArray("DELETE") << QByteArray("/index.html") << 405 << text
                            << QString();
}

void TestPageServer::answers()
{
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, target);
    QFETCH(int, status);
    QFETCH(QByteArray, type);
    QFETCH(QString, resource);
    // A failed fetch shows up here as status 0.
    const Answer answer = fetch(m_gateway->port(), method, target);
    QCOMPARE(answer.status, status);
    QCOMPARE(answer.headers.value("content-type"), type);
    // Every answer, errors included, carries the policy.
    QCOMPARE(answer.headers.value("content-security-policy"),
             QByteArray("default-src 'none'; script-src 'self' 'wasm-unsafe-eval'; "
                        "style-src 'self'; img-src 'self' blob: data:; connect-src 'self'; "
                        "base-uri 'none'; form-action 'none'; frame-ancestors 'none'"));
    QCOMPARE(answer.headers.value("x-content-type-options"), QByteArray("nosniff"));
    QCOMPARE(answer.headers.value("referrer-policy"), QByteArray("no-referrer"));
    if (status == 405)
        QCOMPARE(answer.headers.value("allow"), QByteArray("GET, HEAD"));
    // Every HEAD row targets "/", so the announced length is compared with the size of index.html.
    if (method == "HEAD") {
        QVERIFY(answer.body.isEmpty());
        QFile index(QStringLiteral(":/page/index.html"));
        QVERIFY(index.open(QIODevice::ReadOnly));
        QCOMPARE(answer.headers.value("content-length").toLongLong(), index.size());
    }
    if (!resource.isEmpty()) {
        QFile file(resource);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(answer.body, file.readAll());
    }
    // "root:" begins a passwd file's first entry, so finding it would mean a file outside the page
    // leaked.
    if (status == 404)
        QVERIFY(!answer.body.contains("root:")); // nothing of /etc/passwd, whatever the path
}

void TestPageServer::typeOfEveryServedKind_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("type");
    QTest::newRow("html") << "index.html" << QByteArray("text/html; charset=utf-8");
    QTest::newRow("script") << "quibbo.js" << QByteArray("text/javascript; charset=utf-8");
    QTest::newRow("module") << "canvas.mjs" << QByteArray("text/javascript; charset=utf-8");
    QTest::newRow("style") << "style.css" << QByteArray("text/css; charset=utf-8");
    QTest::newRow("raster module") << "raster.wasm" << QByteArray("application/wasm");
    QTest::newRow("png icon") << "icon.png" << QByteArray("image/png");
    QTest::newRow("svg icon") << "icon.svg" << QByteArray("image/svg+xml");
    // Kinds that typeOf leaves without a type must never be served, even when such a file is
    // compiled in.
    QTest::newRow("text") << "notes.txt" << QByteArray();
    QTest::newRow("no ending") << "Makefile" << QByteArray();
    QTest::newRow("source") << "RasterModule.cpp" << QByteArray();
}

void TestPageServer::typeOfEveryServedKind()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, type);
    QCOMPARE(PageFiles::typeOf(name), type);
    // Every file compiled in under :/page/ is found by its name, with its type.
    const PageFiles::File found = PageFiles::find(QLatin1Char('/') + name);
    // The lookup finds nothing exactly when the file is missing from the resources or its kind has
    // no type. Example: raster.wasm, if present, is found as application/wasm; notes.txt is never
    // found, whether it exists or not.
    QCOMPARE(found.resource.isEmpty(),
             !QFile::exists(QStringLiteral(":/page/") + name) || type.isEmpty());
    if (!found.resource.isEmpty())
        QCOMPARE(found.type, type);
}

void TestPageServer::origins_data()
{
    QTest::addColumn<QByteArray>("origin");
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<bool>("allowed");
    const QStringList none;
    QTest::newRow("own") << QByteArray("http://127.0.0.1:8080") << QByteArray("127.0.0.1:8080")
                         << none << true;
    // Hosts compare case-insensitively, and for http an explicit :80 equals no port.
    QTest::newRow("own, names in other case")
        << QByteArray("http://Draw.Example.org") << QByteArray("draw.example.ORG") << none << true;
    QTest::newRow("own, default port written") << QByteArray("http://draw.example.org")
                                               << QByteArray("draw.example.org:80") << none << true;
    QTest::newRow("own IPv6") << QByteArray("http://[::1]:8080") << QByteArray("[::1]:8080") << none
                              << true;
    QTest::newRow("other port") << QByteArray("http://127.0.0.1:8081")
                                << QByteArray("127.0.0.1:8080") << none << false;
    QTest::newRow("https to http")
        << QByteArray("https://127.0.0.1:8080") << QByteArray("127.0.0.1:8080") << none << false;
    QTest::newRow("missing") << QByteArray() << QByteArray("127.0.0.1:8080") << none << false;
    QTest::newRow("null") << QByteArray("null") << QByteArray("null") << none << false;
    // Userinfo in Host is refused even though the host part matches.
    QTest::newRow("host with user")
        << QByteArray("http://127.0.0.1") << QByteArray("evil@127.0.0.1") << none << false;
    QTest::newRow("origin with path")
        << QByteArray("http://127.0.0.1/x") << QByteArray("127.0.0.1") << none << false;
    QTest::newRow("file page") << QByteArray("file://") << QByteArray("127.0.0.1") << none << false;
    // The extra entry goes through normalisedOrigin, the form the settings hold; the row expects
    // its result from the :443 form with a trailing slash to admit the plain https origin.
    QTest::newRow("extra") << QByteArray("https://draw.example.org") << QByteArray("127.0.0.1:8080")
                           << QStringList{normalisedOrigin(
                                  QStringLiteral("https://draw.example.org:443/"))}
                           << true;
    // The scheme is part of the match: an https entry does not admit the same host over http.
    QTest::newRow("extra, other scheme")
        << QByteArray("http://draw.example.org") << QByteArray("127.0.0.1:8080")
        << QStringList{QStringLiteral("https://draw.example.org")} << false;
}

void TestPageServer::origins()
{
    QFETCH(QByteArray, origin);
    QFETCH(QByteArray, host);
    QFETCH(QStringList, extra);
    QFETCH(bool, allowed);
    QCOMPARE(OriginPolicy(extra).allows(origin, host), allowed);
}

void TestPageServer::options_data()
{
    QTest::addColumn<QStringList>("args");
    // An error is compared by its start only.
    QTest::addColumn<QString>("error"); // empty: accepted
    QTest::addColumn<int>("port");
    QTest::addColumn<QStringList>("origins");
    QTest::newRow("off") << QStringList() << QString() << 0 << QStringList();
    QTest::newRow("on") << QStringList{"--web", "8080"} << QString() << 8080 << QStringList();
    QTest::newRow("with origins") << QStringList{"--web",        "8080",
                                                 "--web-origin", "https://Draw.Example.org:443",
                                                 "--web-origin", "http://[::1]:9000",
                                                 "--web-origin", "https://draw.example.org"}
                                  << QString() << 8080
                                  << QStringList{"https://draw.example.org", "http://[::1]:9000"};
    // Port 0 is accepted and still turns the web port on; it differs from "off" only in
    // settings.web.
    QTest::newRow("port 0: any free port")
        << QStringList{"--web", "0"} << QString() << 0 << QStringList();
    QTest::newRow("port -1") << QStringList{"--web=-1"} << "invalid --web '-1'" << 0
                             << QStringList();
    // 65536 is one past the largest port a quint16 holds.
    QTest::newRow("port too big") << QStringList{"--web", "65536"} << "invalid --web '65536'" << 0
                                  << QStringList();
    QTest::newRow("twice") << QStringList{"--web", "1", "--web", "2"}
                           << "--web given more than once" << 0 << QStringList();
    QTest::newRow("origin without web") << QStringList{"--web-origin", "https://a.example"}
                                        << "--web-origin needs --web" << 0 << QStringList();
    QTest::newRow("origin with path")
        << QStringList{"--web", "8080", "--web-origin", "https://a.example/page"}
        << "invalid --web-origin" << 0 << QStringList();
    QTest::newRow("origin of a file") << QStringList{"--web", "8080", "--web-origin", "file:///tmp"}
                                      << "invalid --web-origin" << 0 << QStringList();
    QTest::newRow("origin without scheme")
        << QStringList{"--web", "8080", "--web-origin", "a.example"} << "invalid --web-origin" << 0
        << QStringList();
}

void TestPageServer::options()
{
    QFETCH(QStringList, args);
    QFETCH(QString, error);
    QFETCH(int, port);
    QFETCH(QStringList, origins);
    QCommandLineParser parser;
    parser.addOptions(ServerSettings::options());
    // parse only checks that the options are known; read validates the values and returns the
    // error text, empty on success.
    QVERIFY(parser.parse(QStringList{QStringLiteral("quibbo-server")} + args));
    ServerSettings settings;
    const QString wrong = settings.read(parser);
    if (!error.isEmpty()) {
        QVERIFY2(wrong.startsWith(error), qPrintable(wrong));
        return;
    }
    QCOMPARE(wrong, QString());
    // web is set whenever --web appears, even with port 0.
    QCOMPARE(settings.web, args.contains(QLatin1String("--web")));
    QCOMPARE(settings.webPort, port);
    QCOMPARE(settings.webOrigins, origins);
    // anySet is expected to be true for every row that gives any option.
    QCOMPARE(ServerSettings::anySet(parser), !args.isEmpty());
}

void TestPageServer::portInUseIsAReason()
{
    WebGateway second(m_session);
    QString reason;
    // The second gateway asks for the port the first one already holds, so listening must fail,
    // give the reason text and leave the port at 0.
    QVERIFY(!second.listen(QHostAddress::LocalHost, m_gateway->port(), &reason));
    QCOMPARE(reason,
             QStringLiteral("cannot listen on web port %1: address in use").arg(m_gateway->port()));
    QCOMPARE(second.port(), quint16(0));
}

QTEST_GUILESS_MAIN(TestPageServer)
#include "tst_pageserver.moc"
