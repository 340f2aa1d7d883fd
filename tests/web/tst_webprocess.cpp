// --web for both programs: the page and the WebSocket of a real server process, its log of
// browser peers, a web port in use as a start-up failure, and --web refused by a build
// without the page's module (QUIBBO_WEB_MODULE tells which build this is).
#include "../support/ServerProcess.h"
#include "../support/WebClient.h"

#include <QTcpServer>
#include <QtTest>

class TestWebProcess : public QObject
{
    Q_OBJECT

private slots:
    void browserPeerInTheLog_data();
    void browserPeerInTheLog();
    void webPortInUse_data();
    void webPortInUse();
    void webNeedsThePageModule_data();
    void webNeedsThePageModule();

private:
    void programs();
};

void TestWebProcess::programs()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<bool>("desktop");
    const QString server = qEnvironmentVariable("QUIBBO_SERVER_BIN");
    const QString desktop = qEnvironmentVariable("QUIBBO_BIN");
    if (!server.isEmpty())
        QTest::newRow("quibbo-server") << server << false;
    if (!desktop.isEmpty())
        QTest::newRow("quibbo --server") << desktop << true;
}

void TestWebProcess::browserPeerInTheLog_data()
{
    programs();
}

void TestWebProcess::browserPeerInTheLog()
{
    QFETCH(QString, program);
    QFETCH(bool, desktop);
    if (!QUIBBO_WEB_MODULE)
        QSKIP("built without the page's module: --web is refused (webNeedsThePageModule)");
    ServerProcess server(program, desktop);
    // --web 0: the page on a port the system picks, which the log names.
    QVERIFY2(server.start({QStringLiteral("--web"), QStringLiteral("0")}),
             server.log().constData());
    const quint16 webPort = server.webPort();
    QVERIFY(webPort != 0 && webPort != server.port());
    QVERIFY2(server.log().contains("browser page on port " + QByteArray::number(webPort) +
                                   " (http://HOST:" + QByteArray::number(webPort) + "/)"),
             server.log().constData());

    LoopbackClient tcp(server.port());
    QVERIFY(tcp.connected());
    QVERIFY(tcp.takeUntilPong().endsWith("300 2\r\n")); // the count, then the replay

    WebClient web(webPort, WebClient::ownOrigin(webPort));
    QVERIFY(web.waitForLine(QStringLiteral("300 3")));
    QCOMPARE(tcp.takeUntil("300 3\r\n"), QByteArray("300 3\r\n"));
    QVERIFY2(server.waitForLog("web 127.0.0.1:"), server.log().constData());
    QVERIFY(server.waitForLog("joined; count 3"));
    web.socket.sendTextMessage(QStringLiteral("110 1 2 3 4 0 1"));
    QCOMPARE(tcp.takeUntil("110 1 2 3 4 0 1\r\n"), QByteArray("110 1 2 3 4 0 1\r\n"));

    // A page of another origin is turned away, and the log says why.
    WebClient foreign(webPort, QStringLiteral("http://evil.example"));
    QVERIFY(foreign.waitForEnd());
    QVERIFY2(server.waitForLog("turned away: origin http://evil.example not allowed"),
             server.log().constData());

    // A message far too long ends that peer; the log says why, the others hear the count.
    web.socket.sendTextMessage(QString(40000, QLatin1Char('x')));
    QVERIFY(web.waitForEnd());
    QVERIFY2(server.waitForLog("ended by the server: message too long"), server.log().constData());
    QCOMPARE(tcp.takeUntil("300 2\r\n"), QByteArray("300 2\r\n"));
    if (!desktop)
        QCOMPARE(server.stop(SIGTERM), 0);
}

void TestWebProcess::webPortInUse_data()
{
    programs();
}

void TestWebProcess::webPortInUse()
{
    QFETCH(QString, program);
    QFETCH(bool, desktop);
    if (!QUIBBO_WEB_MODULE)
        QSKIP("built without the page's module: --web is refused (webNeedsThePageModule)");
    QTcpServer holder;
    QVERIFY(holder.listen(QHostAddress::Any, 0));
    ServerProcess server(program, desktop);
    // It listens for TCP peers, then cannot take the web port and ends.
    QVERIFY(!server.start({QStringLiteral("--web"), QString::number(holder.serverPort())}));
    QCOMPARE(server.waitForExit(), 1);
    QVERIFY2(server.log().contains("listening on"), server.log().constData());
    QVERIFY2(server.waitForLog("cannot listen on web port " +
                               QByteArray::number(holder.serverPort()) + ": address in use"),
             server.log().constData());
}

void TestWebProcess::webNeedsThePageModule_data()
{
    programs();
}

// With the module the room opens with its page; without it --web is bad usage: one line on
// standard error and status 2, before the program listens on anything.
void TestWebProcess::webNeedsThePageModule()
{
    QFETCH(QString, program);
    QFETCH(bool, desktop);
    ServerProcess server(program, desktop);
    const bool started = server.start({QStringLiteral("--web"), QStringLiteral("0")});
    if (QUIBBO_WEB_MODULE) {
        QVERIFY2(started, server.log().constData());
        WebClient web(server.webPort(), WebClient::ownOrigin(server.webPort()));
        QVERIFY(web.waitForLine(QStringLiteral("300 2")));
        return;
    }
    QVERIFY(!started); // it ended without listening
    QCOMPARE(server.waitForExit(), 2);
    const QByteArray name = desktop ? "quibbo" : "quibbo-server";
    QCOMPARE(server.log() + server.process().readAllStandardError(),
             name + ": --web needs the browser page, which this build does not have (built "
                    "without emscripten)\n");
    // Nothing was listened on.
    QVERIFY(!server.log().contains("listening on"));
}

QTEST_GUILESS_MAIN(TestWebProcess)
#include "tst_webprocess.moc"
