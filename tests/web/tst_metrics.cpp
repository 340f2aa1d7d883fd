// --metrics on a real server process: /metrics in the Prometheus text format (promtool's check)
// with figures that match a scripted session exactly, the kinds of peers, /healthz following
// the saves of the state folder, and the port's HTTP bounds and cap.
#include "../support/HttpPeer.h"
#include "../support/ModeratedServer.h"
#include "../support/ServerProcess.h"
#include "../support/WebClient.h"
#include "gateway/MetricsEndpoint.h"
#include "gateway/RequestHead.h"

#include <QDateTime>
#include <QDir>
#include <QStandardPaths>
#include <QTcpServer>
#include <QtTest>

namespace {

QByteArray request(const QByteArray &method, const QByteArray &target,
                   const QByteArray &fields = "Host: 127.0.0.1\r\n")
{
    return method + ' ' + target + " HTTP/1.1\r\n" + fields + "\r\n";
}

// One request on a connection of its own, its answer taken whole; status 0 when none came.
HttpAnswer fetch(quint16 port, const QByteArray &path, const QByteArray &method = "GET")
{
    HttpAnswer answer;
    HttpPeer peer(port);
    if (peer.connected()) {
        peer.send(request(method, path));
        (void)peer.next(&answer, method == "HEAD");
    }
    return answer;
}

// The samples of an exposition by name and labels as written: "quibbo_peers{kind=\"tcp\"}".
QMap<QByteArray, double> samples(const QByteArray &text)
{
    QMap<QByteArray, double> values;
    for (const QByteArray &line : text.split('\n')) {
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const qsizetype blank = line.lastIndexOf(' ');
        values.insert(line.left(blank), line.mid(blank + 1).toDouble());
    }
    return values;
}

// The bytes of a welcome after its first line (the count): the newcomer's replay.
qint64 replayOf(const QByteArray &welcome)
{
    return welcome.size() - (welcome.indexOf('\n') + 1);
}

} // namespace

class TestMetrics : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void countsMatchTheSession_data();
    void countsMatchTheSession();
    void passesPromtool();
    void browserPeersCountAsWeb();
    void roomRulesInTheFigures();
    void healthFollowsTheSaves();
    void bounds_data();
    void bounds();
    void connectionCap();
    void loopbackUnlessTold_data();
    void loopbackUnlessTold();
    void portInUse();

private:
    QString m_server;
    std::unique_ptr<ServerProcess> m_shared; // the bounds' server
};

void TestMetrics::initTestCase()
{
    m_server = qEnvironmentVariable("QUIBBO_SERVER_BIN");
    if (m_server.isEmpty())
        QSKIP("QUIBBO_SERVER_BIN is not set");
    m_shared = std::make_unique<ServerProcess>(m_server, false);
    QVERIFY2(m_shared->start({QStringLiteral("--metrics"), QStringLiteral("0")}),
             m_shared->log().constData());
}

void TestMetrics::countsMatchTheSession_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<bool>("desktop");
    QTest::newRow("quibbo-server") << m_server << false;
    const QString desktop = qEnvironmentVariable("QUIBBO_BIN");
    if (!desktop.isEmpty())
        QTest::newRow("quibbo --server") << desktop << true;
}

// Every figure of a session the test scripts and tallies itself: joins and their replays,
// lines, deliveries, a clear, a connection over the cap, a peer ended for a line too long, a
// peer that leaves, and every byte each peer received.
void TestMetrics::countsMatchTheSession()
{
    QFETCH(QString, program);
    QFETCH(bool, desktop);
    ServerProcess server(program, desktop);
    QVERIFY2(server.start({QStringLiteral("--metrics"), QStringLiteral("0"),
                           QStringLiteral("--max-clients"), QStringLiteral("3")}),
             server.log().constData());
    qint64 lines = 0;  // every line the peers sent, pings included
    qint64 replay = 0; // the replays' bytes, as the newcomers got them
    const auto join = [&] {
        QByteArray welcome;
        std::unique_ptr<LoopbackClient> client = server.join(&welcome);
        ++lines; // the ping that ends the welcome
        replay += replayOf(welcome);
        return client;
    };
    std::unique_ptr<LoopbackClient> a = join();
    std::unique_ptr<LoopbackClient> b = join();
    std::unique_ptr<LoopbackClient> c = join();
    QVERIFY(a && b && c);

    // A fourth is over the cap: closed at once, sent nothing.
    LoopbackClient extra(server.port());
    QVERIFY(extra.connected());
    QVERIFY(extra.waitForEnd());
    QVERIFY(server.waitForLog("turned away: already 3 clients"));

    // Five lines from a, each delivered to b and c; a ping puts a in step.
    QByteArray drawn;
    for (int i = 0; i < 5; ++i)
        drawn += "110 " + QByteArray::number(i) + " 2 30 40 255 1\r\n";
    a->send(drawn);
    lines += 5;
    QVERIFY(b->takeUntil(drawn).endsWith(drawn));
    QVERIFY(c->takeUntil(drawn).endsWith(drawn));
    // A clear from b reaches a and c.
    b->send("100 Cls\r\n");
    ++lines;
    QVERIFY(a->takeUntil("100 Cls\r\n").endsWith("100 Cls\r\n"));
    QVERIFY(c->takeUntil("100 Cls\r\n").endsWith("100 Cls\r\n"));

    // c sends a line far over the limit and is ended; the others hear the new count.
    c->send(QByteArray(40000, 'x'));
    QVERIFY(c->waitForEnd());
    QVERIFY(a->takeUntil("300 3\r\n").endsWith("300 3\r\n"));
    QVERIFY(b->takeUntil("300 3\r\n").endsWith("300 3\r\n"));
    // a leaves; b hears it and is in step.
    a->close();
    QVERIFY(b->takeUntil("300 2\r\n").endsWith("300 2\r\n"));
    b->takeUntilPong();
    ++lines;

    const HttpAnswer answer = fetch(server.metricsPort(), "/metrics");
    QCOMPARE(answer.status, 200);
    QCOMPARE(answer.fields.value("content-type"),
             QByteArray("text/plain; version=0.0.4; charset=utf-8"));
    const QMap<QByteArray, double> figures = samples(answer.body);
    const auto figure = [&](const char *name) {
        const auto found = figures.constFind(QByteArray(name));
        return found == figures.constEnd() ? -1.0 : *found;
    };
    QCOMPARE(figure("quibbo_peers_joined_total"), 3.0);
    QCOMPARE(figure("quibbo_peers_left_total"), 1.0);
    QCOMPARE(figure("quibbo_peers{kind=\"tcp\"}"), 1.0);
    QCOMPARE(figure("quibbo_peers{kind=\"web\"}"), 0.0);
    QCOMPARE(figure("quibbo_peers{kind=\"view\"}"), 0.0);
    QCOMPARE(figure("quibbo_lines_received_total"), double(lines));
    QCOMPARE(figure("quibbo_deliveries_total"), 5.0 * 2 + 2);
    QCOMPARE(figure("quibbo_clears_total"), 1.0);
    QCOMPARE(figure("quibbo_peers_dropped_total{reason=\"line_too_long\"}"), 1.0);
    QCOMPARE(figure("quibbo_peers_dropped_total{reason=\"backlog\"}"), 0.0);
    QCOMPARE(figure("quibbo_peers_dropped_total{reason=\"idle\"}"), 0.0);
    QCOMPARE(figure("quibbo_turned_away_total{reason=\"full\"}"), 1.0);
    QCOMPARE(figure("quibbo_turned_away_total{reason=\"origin\"}"), 0.0);
    QCOMPARE(figure("quibbo_replay_bytes_total"), double(replay));
    QVERIFY(replay > 0);
    const qint64 received =
        a->receivedTotal + b->receivedTotal + c->receivedTotal + extra.receivedTotal;
    QCOMPARE(figure("quibbo_bytes_sent_total"), double(received));
    QCOMPARE(figure("quibbo_throttled_seconds_total"), 0.0);
    QCOMPARE(figure("quibbo_state_saves_total"), 0.0); // no state folder
    QCOMPARE(figure("quibbo_state_save_seconds_count"), 0.0);

    // A scrape is nobody's business but the scraper's: the room's figures stay as they were.
    QMap<QByteArray, double> again = samples(fetch(server.metricsPort(), "/metrics").body);
    QMap<QByteArray, double> before = figures;
    for (auto *all : {&again, &before})
        all->removeIf([](const auto &entry) { return entry.key().startsWith("process_"); });
    QCOMPARE(again, before);
    if (!desktop)
        QCOMPARE(server.stop(SIGTERM), 0);
}

void TestMetrics::passesPromtool()
{
    const QString promtool = QStandardPaths::findExecutable(QStringLiteral("promtool"));
    if (promtool.isEmpty())
        QSKIP("promtool not found (Debian's prometheus package): the format is not checked");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    ServerProcess server(m_server, false);
    server.setLogRules(QStringLiteral("quibbo.state.debug=true"));
    const qint64 started = QDateTime::currentSecsSinceEpoch();
    QVERIFY2(server.start({QStringLiteral("--metrics"), QStringLiteral("0"),
                           QStringLiteral("--state"), dir.filePath(QStringLiteral("state"))}),
             server.log().constData());
    // A save, so that the histogram holds one.
    std::unique_ptr<LoopbackClient> peer = server.join();
    QVERIFY(peer);
    peer->send("110 1 2 3 4 0 1\r\n");
    QVERIFY2(server.waitForLog("saved ring.dat"), server.log().constData());

    const HttpAnswer answer = fetch(server.metricsPort(), "/metrics");
    QCOMPARE(answer.status, 200);
    QProcess check;
    check.start(promtool, {QStringLiteral("check"), QStringLiteral("metrics")});
    QVERIFY(check.waitForStarted(StartMs));
    check.write(answer.body);
    check.closeWriteChannel();
    QVERIFY(check.waitForFinished(StartMs));
    const QByteArray said = check.readAllStandardOutput() + check.readAllStandardError();
    QVERIFY2(check.exitStatus() == QProcess::NormalExit && check.exitCode() == 0,
             (said + "\n---\n" + answer.body).constData());

    // Every family opens with its help and type, and the process is described as it is.
    for (const char *name : {"quibbo_peers",
                             "quibbo_lines_received_total",
                             "quibbo_deliveries_total",
                             "quibbo_bytes_sent_total",
                             "quibbo_peers_joined_total",
                             "quibbo_peers_left_total",
                             "quibbo_peers_dropped_total",
                             "quibbo_turned_away_total",
                             "quibbo_throttled_seconds_total",
                             "quibbo_clears_total",
                             "quibbo_replay_bytes_total",
                             "quibbo_state_saves_total",
                             "quibbo_state_save_failures_total",
                             "quibbo_state_save_seconds",
                             "process_resident_memory_bytes",
                             "process_virtual_memory_bytes",
                             "process_open_fds",
                             "process_max_fds",
                             "process_cpu_seconds_total",
                             "process_start_time_seconds"}) {
        QVERIFY2(answer.body.contains("# HELP " + QByteArray(name) + ' '), name);
        QVERIFY2(answer.body.contains("# TYPE " + QByteArray(name) + ' '), name);
    }
    const QMap<QByteArray, double> figures = samples(answer.body);
    QVERIFY(figures.value("quibbo_state_saves_total") >= 1);
    QCOMPARE(figures.value("quibbo_state_save_seconds_bucket{le=\"+Inf\"}"),
             figures.value("quibbo_state_saves_total"));
    QCOMPARE(figures.value("quibbo_state_save_seconds_count"),
             figures.value("quibbo_state_saves_total"));
    QCOMPARE(figures.value("quibbo_state_save_failures_total"), 0.0);
    const double resident = figures.value("process_resident_memory_bytes");
    QVERIFY(resident > 1024 * 1024);
    QVERIFY(figures.value("process_virtual_memory_bytes") >= resident);
    const double open = figures.value("process_open_fds");
    QVERIFY(open >= 5); // the standard three, the listeners and the peer at least
    QVERIFY(figures.value("process_max_fds") >= open);
    QVERIFY(figures.value("process_cpu_seconds_total") > 0);
    const double start = figures.value("process_start_time_seconds");
    QVERIFY2(start >= double(started - 5) && start <= double(QDateTime::currentSecsSinceEpoch()),
             QByteArray::number(start, 'f', 2).constData());
    QCOMPARE(server.stop(SIGTERM), 0);
}

void TestMetrics::browserPeersCountAsWeb()
{
    if (!QUIBBO_WEB_MODULE)
        QSKIP("built without the page's module: --web is refused");
    ServerProcess server(m_server, false);
    QVERIFY2(server.start({QStringLiteral("--web"), QStringLiteral("0"),
                           QStringLiteral("--metrics"), QStringLiteral("0")}),
             server.log().constData());
    std::unique_ptr<LoopbackClient> tcp = server.join();
    QVERIFY(tcp);
    WebClient web(server.webPort(), WebClient::ownOrigin(server.webPort()));
    QVERIFY(web.waitForLine(QStringLiteral("300 3")));
    QCOMPARE(tcp->takeUntil("300 3\r\n"), QByteArray("300 3\r\n"));
    // A page of another origin is turned away at the web port.
    WebClient foreign(server.webPort(), QStringLiteral("http://evil.example"));
    QVERIFY(foreign.waitForEnd());
    QVERIFY(server.waitForLog("turned away: origin http://evil.example not allowed"));

    const QMap<QByteArray, double> figures = samples(fetch(server.metricsPort(), "/metrics").body);
    QCOMPARE(figures.value("quibbo_peers{kind=\"tcp\"}", -1), 1.0);
    QCOMPARE(figures.value("quibbo_peers{kind=\"web\"}", -1), 1.0);
    QCOMPARE(figures.value("quibbo_peers{kind=\"view\"}", -1), 0.0);
    QCOMPARE(figures.value("quibbo_peers_joined_total", -1), 2.0);
    QCOMPARE(figures.value("quibbo_turned_away_total{reason=\"origin\"}", -1), 1.0);
    QCOMPARE(figures.value("quibbo_turned_away_total{reason=\"full\"}", -1), 0.0);
    QCOMPARE(server.stop(SIGTERM), 0);
}

// The room's own rules show in the figures: a connection over the cap per address is turned
// away by that reason, a banned address's peer is dropped and its next connection turned
// away, and the time a flooding peer was held back adds up.
void TestMetrics::roomRulesInTheFigures()
{
    ModeratedServer server(m_server, false);
    QVERIFY2(server.startModerated({QStringLiteral("--metrics"), QStringLiteral("0"),
                                    QStringLiteral("--max-per-address"), QStringLiteral("1"),
                                    QStringLiteral("--rate"), QStringLiteral("100"),
                                    QStringLiteral("--burst"), QStringLiteral("10")}),
             server.log().constData());
    std::unique_ptr<LoopbackClient> first = server.join();
    QVERIFY(first);
    LoopbackClient second(server.port());
    QVERIFY(second.waitForEnd());
    QVERIFY(server.waitForLog("already 1 peer from"));

    // Sixty lines at once: ten go at once, the rest at 100 a second.
    QByteArray flood;
    for (int i = 0; i < 60; ++i)
        flood += "110 1 1 2 2 0 1\r\n";
    first->send(flood);
    QVERIFY(server.waitForLog("no longer throttled after being held"));

    const CtlResult banned =
        server.ctl({QStringLiteral("ban"), QStringLiteral("127.0.0.1"), QStringLiteral("5")});
    QVERIFY2(banned.status == 0, banned.err.constData());
    QVERIFY(first->waitForEnd());
    LoopbackClient third(server.port());
    QVERIFY(third.waitForEnd());
    QVERIFY(server.waitForLog("banned until"));

    const QMap<QByteArray, double> figures = samples(fetch(server.metricsPort(), "/metrics").body);
    QCOMPARE(figures.value("quibbo_turned_away_total{reason=\"address_cap\"}", -1), 1.0);
    QCOMPARE(figures.value("quibbo_turned_away_total{reason=\"banned\"}", -1), 1.0);
    QCOMPARE(figures.value("quibbo_turned_away_total{reason=\"network\"}", -1), 0.0);
    QCOMPARE(figures.value("quibbo_peers_dropped_total{reason=\"banned\"}", -1), 1.0);
    QCOMPARE(figures.value("quibbo_peers_dropped_total{reason=\"kicked\"}", -1), 0.0);
    // Fifty lines past the burst at 100 a second: about half a second held.
    QVERIFY2(figures.value("quibbo_throttled_seconds_total", -1) >= 0.3,
             QByteArray::number(figures.value("quibbo_throttled_seconds_total", -1)).constData());
    QCOMPARE(server.stop(SIGTERM), 0);
}

// /healthz is 503 while the state folder cannot be written and 200 again once a save
// succeeds. The folder is put out of reach by a plain file taking its name (the saves write
// beside their files in it): that stops root as surely as anybody, where taking away the
// folder's write permission would not.
void TestMetrics::healthFollowsTheSaves()
{
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString state = root.filePath(QStringLiteral("state"));
    const QString away = root.filePath(QStringLiteral("state.away"));
    ServerProcess server(m_server, false);
    server.setLogRules(QStringLiteral("quibbo.state.debug=true"));
    QVERIFY2(server.start({QStringLiteral("--metrics"), QStringLiteral("0"),
                           QStringLiteral("--state"), state}),
             server.log().constData());
    HttpAnswer health = fetch(server.metricsPort(), "/healthz");
    QCOMPARE(health.status, 200);
    QCOMPARE(health.body, QByteArray("ok\n"));

    std::unique_ptr<LoopbackClient> peer = server.join();
    QVERIFY(peer);
    QVERIFY(QDir().rename(state, away));
    QFile blocker(state);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    peer->send("110 1 2 3 4 0 1\r\n");
    QVERIFY2(server.waitForLog("saving the room failed"), server.log().constData());
    health = fetch(server.metricsPort(), "/healthz");
    QCOMPARE(health.status, 503);
    QVERIFY2(health.body.startsWith("saving the room failed: cannot write " + state.toUtf8()),
             health.body.constData());
    QVERIFY2(health.body.endsWith("Not a directory\n"), health.body.constData());
    const QMap<QByteArray, double> failing = samples(fetch(server.metricsPort(), "/metrics").body);
    QVERIFY(failing.value("quibbo_state_save_failures_total") >= 1);

    // Mended: the next save succeeds (the changed room is still unsaved) and health is back.
    const qsizetype mended = server.log().size();
    QVERIFY(QFile::remove(state));
    QVERIFY(QDir().rename(away, state));
    QVERIFY2(server.waitForLog("saved ring.dat", mended), server.log().constData());
    health = fetch(server.metricsPort(), "/healthz");
    QCOMPARE(health.status, 200);
    QCOMPARE(health.body, QByteArray("ok\n"));
    const QMap<QByteArray, double> saved = samples(fetch(server.metricsPort(), "/metrics").body);
    QCOMPARE(saved.value("quibbo_state_save_failures_total"),
             failing.value("quibbo_state_save_failures_total"));
    QVERIFY(saved.value("quibbo_state_saves_total") > failing.value("quibbo_state_saves_total"));
    QCOMPARE(server.stop(SIGTERM), 0);
}

void TestMetrics::bounds_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("head");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("closes");
    QTest::addColumn<QByteArray>("body"); // how the body starts

    const QByteArray host = "Host: 127.0.0.1\r\n";
    QTest::newRow("GET /metrics") << request("GET", "/metrics") << false << 200 << false
                                  << QByteArray("# HELP quibbo_");
    QTest::newRow("HEAD /metrics")
        << request("HEAD", "/metrics") << true << 200 << false << QByteArray();
    QTest::newRow("a query") << request("GET", "/metrics?name=quibbo_peers") << false << 200
                             << false << QByteArray("# HELP quibbo_");
    QTest::newRow("GET /healthz") << request("GET", "/healthz") << false << 200 << false
                                  << QByteArray("ok\n");
    QTest::newRow("HEAD /healthz")
        << request("HEAD", "/healthz") << true << 200 << false << QByteArray();
    QTest::newRow("HTTP/1.0 closes") << QByteArray("GET /healthz HTTP/1.0\r\n\r\n") << false << 200
                                     << true << QByteArray("ok\n");
    QTest::newRow("POST") << request("POST", "/metrics", host + "Content-Length: 0\r\n") << false
                          << 405 << false << QByteArray("method not allowed\n");
    QTest::newRow("DELETE") << request("DELETE", "/healthz") << false << 405 << false
                            << QByteArray("method not allowed\n");
    QTest::newRow("the root") << request("GET", "/") << false << 404 << false
                              << QByteArray("not found\n");
    QTest::newRow("the page's socket path")
        << request("GET", "/ws") << false << 404 << false << QByteArray("not found\n");
    QTest::newRow("a path below") << request("GET", "/metrics/x") << false << 404 << false
                                  << QByteArray("not found\n");
    QTest::newRow("a WebSocket") << request("GET", "/metrics",
                                            host + "Upgrade: websocket\r\nConnection: Upgrade\r\n"
                                                   "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                                                   "Sec-WebSocket-Version: 13\r\n")
                                 << false << 404 << true << QByteArray("not found\n");

    const QByteArray longest = '/' + QByteArray(RequestHead::LineLimit - 14, 'a');
    QTest::newRow("request line past the limit")
        << request("GET", longest + 'a') << false << 414 << true << QByteArray();
    QTest::newRow("request line never ending")
        << "GET /" + QByteArray(70000, 'a') << false << 414 << true << QByteArray();
    QTest::newRow("head past the limit")
        << "GET /metrics HTTP/1.1\r\n" + host +
               "X-Big: " + QByteArray(RequestHead::HeadLimit, 'b') + "\r\n\r\n"
        << false << 431 << true << QByteArray();
    QByteArray many = "GET /metrics HTTP/1.1\r\n" + host;
    for (int i = 0; i < RequestHead::FieldLimit; ++i)
        many += "X-" + QByteArray::number(i) + ": 1\r\n";
    QTest::newRow("too many fields") << many + "\r\n" << false << 431 << true << QByteArray();
    QTest::newRow("a body") << request("POST", "/metrics", host + "Content-Length: 5\r\n") + "hello"
                            << false << 413 << true << QByteArray();
    QTest::newRow("not HTTP") << QByteArray("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11)
                              << false << 400 << true << QByteArray();
}

void TestMetrics::bounds()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, head);
    QFETCH(int, status);
    QFETCH(bool, closes);
    QFETCH(QByteArray, body);
    HttpPeer peer(m_shared->metricsPort());
    QVERIFY(peer.connected());
    peer.send(bytes);
    HttpAnswer answer;
    QVERIFY2(peer.next(&answer, head), peer.received.left(200).constData());
    QCOMPARE(answer.status, status);
    QVERIFY2(answer.body.startsWith(body), answer.body.left(200).constData());
    if (status == 405)
        QCOMPARE(answer.fields.value("allow"), QByteArray("GET, HEAD"));
    if (head) // the length of what a GET would have got
        QVERIFY(answer.fields.value("content-length").toInt() > 0);
    QCOMPARE(answer.fields.value("connection") == "close", closes);
    if (closes) {
        QVERIFY(peer.waitForEnd());
        QVERIFY(peer.received.isEmpty());
    } else {
        // The connection goes on: the next request on it is answered too.
        peer.send(request("GET", "/healthz"));
        QVERIFY(peer.next(&answer));
        QCOMPARE(answer.status, 200);
        QVERIFY(peer.open());
    }
    QVERIFY(m_shared->running());
}

// Past MetricsEndpoint::ConnectionLimit open connections a new one is closed at once; once one
// has gone, a newcomer is served again.
void TestMetrics::connectionCap()
{
    ServerProcess server(m_server, false);
    QVERIFY2(server.start({QStringLiteral("--metrics"), QStringLiteral("0")}),
             server.log().constData());
    std::vector<std::unique_ptr<HttpPeer>> held;
    for (int i = 0; i < MetricsEndpoint::ConnectionLimit; ++i) {
        held.push_back(std::make_unique<HttpPeer>(server.metricsPort()));
        HttpPeer &peer = *held.back();
        QVERIFY(peer.connected());
        peer.send(request("GET", "/healthz")); // answered: the server has taken it
        HttpAnswer answer;
        QVERIFY(peer.next(&answer));
        QCOMPARE(answer.status, 200);
    }
    HttpPeer extra(server.metricsPort());
    QVERIFY(extra.connected());
    extra.send(request("GET", "/healthz"));
    QVERIFY(extra.waitForEnd());
    QVERIFY(extra.received.isEmpty());
    // The room does not notice: its own port takes peers as before.
    QVERIFY(server.join());

    held.front().reset();
    // The server hears of the end in its own time: newcomers are tried until one is served.
    HttpAnswer answer;
    QVERIFY(waitUntil([&] {
        HttpPeer next(server.metricsPort());
        if (!next.connected())
            return false;
        next.send(request("GET", "/healthz"));
        return waitUntil([&] { return takeAnswer(next.received, false, &answer) || !next.open(); },
                         WaitMs) &&
               answer.status == 200;
    }));
    QCOMPARE(answer.status, 200);
    QCOMPARE(server.stop(SIGTERM), 0);
}

void TestMetrics::loopbackUnlessTold_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("address"); // as the log names it
    QTest::newRow("a bare port") << "0"
                                 << "127.0.0.1";
    QTest::newRow("a colon and a port") << ":0"
                                        << "127.0.0.1";
    QTest::newRow("IPv4") << "127.0.0.1:0"
                          << "127.0.0.1";
    QTest::newRow("every IPv4 address") << "0.0.0.0:0"
                                        << "0.0.0.0";
    QTest::newRow("IPv6 in brackets") << "[::1]:0"
                                      << "::1";
}

void TestMetrics::loopbackUnlessTold()
{
    QFETCH(QString, where);
    QFETCH(QString, address);
    const QHostAddress host(address);
    if (host.protocol() == QAbstractSocket::IPv6Protocol) {
        QTcpServer probe;
        if (!probe.listen(host, 0))
            QSKIP("no IPv6 loopback on this machine");
    }
    ServerProcess server(m_server, false);
    QVERIFY2(server.start({QStringLiteral("--metrics"), where}), server.log().constData());
    QVERIFY2(server.log().contains(QStringLiteral("metrics on %1 port %2 (/metrics and /healthz)")
                                       .arg(address)
                                       .arg(server.metricsPort())
                                       .toUtf8()),
             server.log().constData());
    QTcpSocket socket;
    QByteArray received;
    connect(&socket, &QTcpSocket::readyRead, &socket, [&] { received += socket.readAll(); });
    // Every IPv4 address includes the loopback one.
    socket.connectToHost(host == QHostAddress::AnyIPv4 ? QHostAddress(QHostAddress::LocalHost)
                                                       : host,
                         server.metricsPort());
    QVERIFY(socket.waitForConnected(WaitMs));
    socket.write(request("GET", "/healthz"));
    HttpAnswer answer;
    QVERIFY(waitUntil([&] { return takeAnswer(received, false, &answer); }));
    QCOMPARE(answer.status, 200);
    QCOMPARE(server.stop(SIGTERM), 0);
}

void TestMetrics::portInUse()
{
    QTcpServer holder;
    QVERIFY(holder.listen(QHostAddress::LocalHost, 0));
    ServerProcess server(m_server, false);
    QVERIFY(!server.start({QStringLiteral("--metrics"), QString::number(holder.serverPort())}));
    QCOMPARE(server.waitForExit(), 1);
    QVERIFY2(server.waitForLog("cannot listen on metrics port " +
                               QByteArray::number(holder.serverPort()) + ": address in use"),
             server.log().constData());
}

QTEST_MAIN(TestMetrics)
#include "tst_metrics.moc"
