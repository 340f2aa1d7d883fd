// Flow limits on real server processes. A peer that floods (over TCP, or from a browser's
// WebSocket) is held to its rate, and every one of its lines still reaches the others, exactly
// and in order, while a well-behaved peer's lines keep their latency; the server's memory
// stays flat while floods far larger than it could hold wait at the peers; Clear all from one
// peer takes effect at most once per interval, with what that peer sent after it waiting its
// turn and the other peers unaffected; the log tells of each spell with the peer's address.
#include "../support/ProcessFigures.h"
#include "../support/RawPeer.h"
#include "../support/ServerProcess.h"
#include "../support/WebClient.h"
#include "gateway/WebGateway.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QtTest>

#include <algorithm>
#include <arpa/inet.h>
#include <map>
#include <memory>
#include <netinet/tcp.h>
#include <vector>

namespace {

// The limits the floods meet: a rate high enough that a second of it is thousands of lines.
constexpr int Rate = 2000;
constexpr int Burst = 200;
constexpr int FloodLines = 4200;       // the burst, then about two seconds at the rate
constexpr qint64 BatchNs = 10'000'000; // a held peer is served in batches this far apart

QStringList flowOptions(bool web)
{
    QStringList options{
        "--rate", QString::number(Rate), "--burst", QString::number(Burst), "--rate-bytes",
        "0",      "--clear-interval",    "0"};
    if (web)
        options << "--web"
                << "0";
    return options;
}

// How the server's log names a TCP peer: its address as the server sees it.
QByteArray addressOf(const RawPeer &peer)
{
    sockaddr_in local{};
    socklen_t length = sizeof local;
    ::getsockname(peer.fd, reinterpret_cast<sockaddr *>(&local), &length);
    return "127.0.0.1:" + QByteArray::number(ntohs(local.sin_port));
}

// A drawing line that no other line of the run repeats; `pen` tells the floods apart.
QByteArray floodLine(int n, int pen, int padding = 0)
{
    QByteArray line = "110 " + QByteArray::number(n % 481) + ' ' + QByteArray::number(n / 481) +
                      ' ' + QByteArray::number(n % 481) + ' ' + QByteArray::number(n / 481) +
                      " 1 " + QByteArray::number(pen);
    if (padding > 0)
        line += ' ' + QByteArray(padding, '7');
    return line;
}

// A peer that reads everything and notes when each line came.
struct Watcher
{
    explicit Watcher(quint16 port) : peer(port) {}
    RawPeer peer;
    std::vector<QByteArray> lines;            // without CR LF
    std::vector<qint64> at;                   // the clock when each was read
    std::map<int, std::vector<size_t>> byPen; // the drawing lines of each pen, in order
    qsizetype cut = 0;                        // where the next line starts in peer.received

    void read(const QElapsedTimer &clock)
    {
        peer.drain();
        const qint64 now = clock.nsecsElapsed();
        for (;;) {
            const qsizetype lf = peer.received.indexOf('\n', cut);
            if (lf < 0)
                break;
            QByteArray line = peer.received.mid(cut, lf - cut);
            if (line.endsWith('\r'))
                line.chop(1);
            if (line.startsWith("110 ")) {
                const QList<QByteArray> fields = line.split(' ');
                if (fields.size() >= 7)
                    byPen[fields[6].toInt()].push_back(lines.size());
            }
            lines.push_back(line);
            at.push_back(now);
            cut = lf + 1;
        }
        if (cut > (1 << 20)) { // what has been cut goes
            peer.received.remove(0, cut);
            cut = 0;
        }
    }
    const std::vector<size_t> &withPen(int pen) { return byPen[pen]; }
};

// A TCP peer that offers its text as fast as the server takes it, never blocking.
struct TcpFlooder
{
    explicit TcpFlooder(quint16 port) : peer(port) {}
    RawPeer peer;
    QByteArray text;
    qsizetype sent = 0;

    void push()
    {
        while (sent < text.size()) {
            const ssize_t n = ::send(peer.fd, text.constData() + sent, size_t(text.size() - sent),
                                     MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n <= 0)
                return;
            sent += n;
        }
    }
};

// One turn of a test's own loop: Qt's events (the WebSocket peers), then a short wait for
// any of the raw sockets.
void turn(std::initializer_list<int> descriptors)
{
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::vector<pollfd> polled;
    for (const int fd : descriptors)
        polled.push_back({fd, POLLIN, 0});
    ::poll(polled.data(), nfds_t(polled.size()), 1);
}

double percentile(std::vector<double> values, double share)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(share * double(values.size())))];
}

bool webAvailable()
{
    return WebGateway::missingPage().isEmpty();
}

} // namespace

class tst_FlowLimits : public QObject
{
    Q_OBJECT

private slots:
    void floodHeldToItsRate_data();
    void floodHeldToItsRate();
    void memoryFlatWhileFloodsWait();
    void clearsSpacedByTheInterval_data();
    void clearsSpacedByTheInterval();
};

void tst_FlowLimits::floodHeldToItsRate_data()
{
    QTest::addColumn<bool>("web");
    QTest::newRow("TCP peer") << false;
    QTest::newRow("WebSocket peer") << true;
}

void tst_FlowLimits::floodHeldToItsRate()
{
    QFETCH(bool, web);
    if (web && !webAvailable())
        QSKIP("built without the page's module: no WebSocket peers");
    ServerProcess server(qEnvironmentVariable("QUIBBO_SERVER_BIN"), false);
    QVERIFY2(server.start(flowOptions(web)), server.log().constData());

    Watcher watcher(server.port());
    QVERIFY(watcher.peer.waitForLine("300 2\r\n"));
    RawPeer steady(server.port()); // the well-behaved peer, sending at once as a client does
    const int on = 1;
    ::setsockopt(steady.fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    QVERIFY(steady.waitForLine("300 3\r\n"));
    std::unique_ptr<TcpFlooder> tcp;
    std::unique_ptr<WebClient> browser;
    QByteArray flooder;
    if (web) {
        browser =
            std::make_unique<WebClient>(server.webPort(), WebClient::ownOrigin(server.webPort()));
        QVERIFY(browser->waitForLine(QStringLiteral("300 4")));
        flooder = "web 127.0.0.1:" + QByteArray::number(browser->socket.localPort());
    } else {
        tcp = std::make_unique<TcpFlooder>(server.port());
        QVERIFY(tcp->peer.waitForLine("300 4\r\n"));
        flooder = addressOf(tcp->peer);
    }
    QVERIFY(watcher.peer.waitForLine("300 4\r\n"));

    // The whole flood is offered at once, from this moment on the clock.
    QElapsedTimer clock;
    clock.start();
    std::vector<QByteArray> sent;
    for (int i = 0; i < FloodLines; ++i)
        sent.push_back(floodLine(i, 1));
    if (web) {
        for (const QByteArray &line : sent)
            browser->socket.sendTextMessage(QString::fromLatin1(line));
    } else {
        for (const QByteArray &line : sent)
            tcp->text += line + "\r\n";
    }

    // Meanwhile the well-behaved peer draws a line every 10 ms, as a hand would.
    std::vector<qint64> markerSent;
    QElapsedTimer progress;
    progress.start();
    size_t floodSeen = 0;
    while (floodSeen < sent.size() && progress.elapsed() < WaitMs) {
        if (tcp)
            tcp->push();
        if (qint64(markerSent.size()) * 10'000'000 <= clock.nsecsElapsed()) {
            const int k = int(markerSent.size());
            markerSent.push_back(clock.nsecsElapsed());
            QVERIFY(steady.send("120 " + QByteArray::number(k) + " 0 1 1 2 1\r\n"));
        }
        steady.drain();
        steady.received.clear();
        if (browser)
            browser->received.clear();
        turn({watcher.peer.fd, steady.fd});
        watcher.read(clock);
        const size_t seen = watcher.withPen(1).size();
        if (seen > floodSeen)
            progress.restart();
        floodSeen = seen;
    }

    // The steady peer's last lines, sent as the flood ended, come in too.
    const QByteArray lastMarker = "120 " + QByteArray::number(markerSent.size() - 1) + " 0 1 1 2 1";
    progress.restart();
    while (std::find(watcher.lines.begin(), watcher.lines.end(), lastMarker) ==
               watcher.lines.end() &&
           progress.elapsed() < WaitMs) {
        turn({watcher.peer.fd});
        watcher.read(clock);
    }

    // Every line of the flood reached the others exactly and in order.
    const std::vector<size_t> flood = watcher.withPen(1);
    QCOMPARE(flood.size(), sent.size());
    QVERIFY(!browser || !browser->gone);
    for (size_t i = 0; i < flood.size(); ++i)
        QCOMPARE(watcher.lines[flood[i]], sent[i]);

    // Its rate once the burst was spent: the slope of the lines the others received over the
    // time they came (a least-squares fit, so a moment the machine stalls the test or the
    // server does not decide it).
    const auto at = [&](size_t i) { return double(watcher.at[flood[i]]) / 1e9; };
    double meanT = 0, meanN = 0;
    const size_t first = Burst, count = flood.size() - Burst;
    for (size_t i = first; i < flood.size(); ++i) {
        meanT += at(i) / double(count);
        meanN += double(i) / double(count);
    }
    double covariance = 0, variance = 0;
    for (size_t i = first; i < flood.size(); ++i) {
        covariance += (at(i) - meanT) * (double(i) - meanN);
        variance += (at(i) - meanT) * (at(i) - meanT);
    }
    const double held = covariance / variance;
    // And against the tokens' schedule: no line can have been handled before the flood was
    // offered, so by any time the others can have at most the burst and what the rate has
    // given since then. Delays on the way only make them have fewer.
    double worst = -double(Burst);
    for (size_t i = 0; i < flood.size(); ++i)
        worst = std::max(worst, double(i + 1) - (Burst + Rate * at(i)));

    // The well-behaved peer's lines, in order, with their delays.
    std::vector<double> delays;
    int nextMarker = 0;
    bool markersInOrder = true;
    for (size_t i = 0; i < watcher.lines.size(); ++i) {
        const QByteArray &line = watcher.lines[i];
        if (!line.startsWith("120 "))
            continue;
        const int k = line.split(' ').value(1).toInt();
        markersInOrder = markersInOrder && k == nextMarker;
        if (k >= 0 && size_t(k) < markerSent.size())
            delays.push_back(double(watcher.at[i] - markerSent[size_t(k)]) / 1e6);
        nextMarker = k + 1;
    }
    const double p99 = percentile(delays, 0.99);
    qInfo("%s flood: %zu lines in %.2f s, held to %.0f lines/s after its burst of %d (rate %d), "
          "%.0f lines short of the schedule at the closest; the steady peer's %zu lines "
          "meanwhile: p50 %.1f ms, p99 %.1f ms, max %.1f ms",
          web ? "WebSocket" : "TCP", flood.size(), at(flood.size() - 1) - at(0), held, Burst, Rate,
          -worst, delays.size(), percentile(delays, 0.5), p99, percentile(delays, 1.0));
    // The slope is taken on this process's clock, so a machine busy with other work (a CI
    // run builds and fuzzes beside the tests) bends it: it is held to the order of the rate
    // here. The exact bound is the schedule's below, and tst_flowlimiter plays the buckets'
    // arithmetic through on a clock of its own.
    QVERIFY2(held <= Rate * 1.5 && held >= Rate * 0.5, qPrintable(QString::number(held)));
    QVERIFY2(worst <= 1, qPrintable(QString::number(worst)));
    QVERIFY(markersInOrder);
    QCOMPARE(size_t(nextMarker), markerSent.size());
    // Loose: a peer that was held with the flood would wait whole seconds.
    QVERIFY2(p99 < 500, qPrintable(QString::number(p99)));

    // The log names the flooder once, and it only; the end comes once it has been served a
    // second without waiting.
    QVERIFY2(server.waitForLog(flooder + " no longer throttled after being held "),
             server.log().constData());
    const QByteArray log = server.log();
    QCOMPARE(log.count(flooder + " throttled: more than 2000 lines a second"), 1);
    QCOMPARE(log.count("throttled:"), 1);
    QVERIFY(!log.contains(addressOf(steady) + " throttled"));
}

void tst_FlowLimits::memoryFlatWhileFloodsWait()
{
#ifdef QUIBBO_SANITIZED
    QSKIP("under AddressSanitizer freed memory waits in its quarantine: the peak means nothing");
#endif
    const bool web = webAvailable();
    ServerProcess server(qEnvironmentVariable("QUIBBO_SERVER_BIN"), false);
    QVERIFY2(server.start(flowOptions(web)), server.log().constData());
    Watcher watcher(server.port());
    QVERIFY(watcher.peer.waitForLine("300 2\r\n"));
    TcpFlooder tcp(server.port());
    QVERIFY(tcp.peer.waitForLine("300 3\r\n"));
    std::unique_ptr<WebClient> browser;
    if (web) {
        browser =
            std::make_unique<WebClient>(server.webPort(), WebClient::ownOrigin(server.webPort()));
        QVERIFY(browser->waitForLine(QStringLiteral("300 4")));
    }

    // Thick lines, far more than the server could hold: 40 MB from the TCP peer, 16 MB from
    // the browser (waiting in the browser's own buffer).
    constexpr int Padding = 1000;
    constexpr int TcpLines = 40000;
    constexpr int WebLines = 16000;
    const auto expect = [&](int pen, int count) {
        std::vector<QByteArray> lines;
        for (int i = 0; i < count; ++i)
            lines.push_back(floodLine(i, pen, Padding));
        return lines;
    };
    const std::vector<QByteArray> tcpSent = expect(1, TcpLines);
    const std::vector<QByteArray> webSent = web ? expect(2, WebLines) : std::vector<QByteArray>();
    // First a warm-up past the burst, so the held paths have run once before the figure.
    const int warm = Burst + 200;
    for (int i = 0; i < warm; ++i)
        tcp.text += tcpSent[size_t(i)] + "\r\n";
    if (browser) {
        for (int i = 0; i < warm; ++i)
            browser->socket.sendTextMessage(QString::fromLatin1(webSent[size_t(i)]));
    }
    QElapsedTimer clock;
    clock.start();
    const auto pumpUntil = [&](size_t tcpCount, size_t webCount) {
        QElapsedTimer progress;
        progress.start();
        size_t seen = 0;
        while (progress.elapsed() < WaitMs) {
            tcp.push();
            // The flooders read what they are sent, so only their own floods wait.
            tcp.peer.drain();
            tcp.peer.received.clear();
            if (browser)
                browser->received.clear();
            turn({watcher.peer.fd});
            watcher.read(clock);
            const size_t fromTcp = watcher.withPen(1).size();
            const size_t fromWeb = web ? watcher.withPen(2).size() : 0;
            if (fromTcp >= tcpCount && fromWeb >= webCount)
                return true;
            if (fromTcp + fromWeb > seen)
                progress.restart();
            seen = fromTcp + fromWeb;
        }
        return false;
    };
    QVERIFY(pumpUntil(warm, web ? warm : 0));
    const qint64 baseKb = ProcessFigures::statusKb(server.pid(), "VmHWM:");

    for (int i = warm; i < TcpLines; ++i)
        tcp.text += tcpSent[size_t(i)] + "\r\n";
    if (browser) {
        for (int i = warm; i < WebLines; ++i)
            browser->socket.sendTextMessage(QString::fromLatin1(webSent[size_t(i)]));
    }
    // About a second at the rate for each.
    QVERIFY(pumpUntil(warm + Rate, web ? warm + Rate : 0));
    const qint64 peakKb = ProcessFigures::statusKb(server.pid(), "VmHWM:");
    const qint64 offeredMb =
        (tcp.text.size() + (web ? qint64(WebLines) * (Padding + 20) : 0)) >> 20;
    qInfo("memory: VmHWM %lld kB before, %lld kB after %.1f s of floods offering %lld MB "
          "(the system took %lld MB of the TCP flood); growth %lld kB",
          baseKb, peakKb, double(clock.elapsed()) / 1000, offeredMb, qint64(tcp.sent) >> 20,
          peakKb - baseKb);
    QVERIFY(baseKb > 0);
    QVERIFY2(peakKb - baseKb < 8 * 1024, qPrintable(QString::number(peakKb - baseKb)));

    // What has come so far is exactly the start of each flood, in order; nobody was ended.
    for (const auto &[pen, lines] : {std::pair{1, &tcpSent}, std::pair{2, &webSent}}) {
        const std::vector<size_t> got = watcher.withPen(pen);
        QVERIFY(got.size() <= lines->size());
        for (size_t i = 0; i < got.size(); ++i)
            QCOMPARE(watcher.lines[got[i]], (*lines)[i]);
    }
    QVERIFY(tcp.peer.drain());
    if (browser)
        QVERIFY(!browser->gone);
    QVERIFY(!server.log().contains("ended by the server"));
}

void tst_FlowLimits::clearsSpacedByTheInterval_data()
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

void tst_FlowLimits::clearsSpacedByTheInterval()
{
    QFETCH(QString, program);
    QFETCH(bool, desktop);
    ServerProcess server(program, desktop);
    QVERIFY2(server.start({"--clear-interval", "1"}), server.log().constData());
    Watcher watcher(server.port());
    QVERIFY(watcher.peer.waitForLine("300 2\r\n", StartMs));
    RawPeer clearer(server.port());
    QVERIFY(clearer.waitForLine("300 3\r\n"));
    RawPeer other(server.port());
    QVERIFY(other.waitForLine("300 4\r\n"));
    QVERIFY(watcher.peer.waitForLine("300 4\r\n"));
    watcher.lines.clear();
    watcher.at.clear();
    watcher.cut = watcher.peer.received.size();

    // Three clears in one burst, a stroke after each; the other peer draws once the first
    // clear is in.
    QVERIFY(clearer.send("100 Cls\r\n110 1 1 2 2 0 1\r\n100 Cls\r\n110 3 3 4 4 0 1\r\n"
                         "100 Cls\r\n110 5 5 6 6 0 1\r\n"));
    QElapsedTimer clock;
    clock.start();
    bool otherDrew = false;
    QElapsedTimer progress;
    progress.start();
    while (watcher.lines.size() < 7 && progress.elapsed() < WaitMs) {
        turn({watcher.peer.fd});
        watcher.read(clock);
        if (!otherDrew && !watcher.lines.empty()) {
            QVERIFY(other.send("110 7 7 8 8 0 1\r\n"));
            otherDrew = true;
        }
    }
    const std::vector<QByteArray> expected{"100 Cls",        "110 1 1 2 2 0 1", "110 7 7 8 8 0 1",
                                           "100 Cls",        "110 3 3 4 4 0 1", "100 Cls",
                                           "110 5 5 6 6 0 1"};
    QCOMPARE(watcher.lines, expected);
    const double first = double(watcher.at[3] - watcher.at[0]) / 1e6;
    const double second = double(watcher.at[5] - watcher.at[3]) / 1e6;
    qInfo("clears reached another peer %.0f ms and %.0f ms apart (interval 1 s)", first, second);
    QVERIFY2(first >= 900 && second >= 900,
             qPrintable(QStringLiteral("%1 ms, %2 ms").arg(first).arg(second)));

    const QByteArray name = addressOf(clearer);
    QVERIFY2(server.waitForLog(name + " no longer throttled after being held "),
             server.log().constData());
    QCOMPARE(server.log().count(name + " throttled: Clear all again within 1 s"), 1);
    QVERIFY(!server.log().contains(addressOf(other) + " throttled"));
}

QTEST_MAIN(tst_FlowLimits)
#include "tst_flowlimits.moc"
