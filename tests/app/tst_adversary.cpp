// A real server process under attack from hostile peers on loopback: odd and endless lines,
// random bytes, floods, a client that never reads, connect bursts and resets, crowds of
// joiners, scarce descriptors. After each attack the server must still be running, relay a
// fresh line from one new client to another, count its participants right, and hold bounded
// memory and descriptors. Attacks that leave a full ring or many slots behind get a server
// process of their own.
#include "../support/AttackedServer.h"
#include "../support/PeerCrowd.h"
#include "../support/ProcessFigures.h"
#include "../support/RawPeer.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QtTest>
#include <memory>
#include <vector>

namespace {

constexpr int LineLimit = 32767;    // a line this long ends its slot
constexpr qint64 RssGrowthMb = 128; // server memory allowed above its idle figure
constexpr int FdSlack = 4;          // descriptors allowed above the idle figure once settled

// Random fields over every reader's range: plain and extreme numbers, words, junk.
QByteArray randomField(QRandomGenerator &rng)
{
    static const char *const extremes[] = {
        "2147483647", "-2147483648", "2147483648", "-2147483649", "1e308",  "1e309",
        "1e-400",     "NaN",         "Inf",        "-Infinity",   "&HFFFF", "&O777",
        "BF",         "B",           "32767",      "32768",       "-0",     "1.#INF",
        ".",          "-",           "e5",         "16777216",    "0",      "-1"};
    switch (rng.bounded(6)) {
    case 0:
        return QByteArray::number(qint32(rng.generate()));
    case 1:
        return QByteArray::number(rng.generateDouble() * 2000 - 1000, 'g', 12);
    case 2:
        return extremes[rng.bounded(int(std::size(extremes)))];
    case 3:
        return QByteArray::number(rng.bounded(0xFFFFFF + 1));
    case 4: {
        QByteArray junk(rng.bounded(8), '\0');
        for (char &c : junk)
            c = char(rng.bounded(33, 256)); // no blank, CR or LF
        return junk;
    }
    default:
        return QByteArray::number(rng.bounded(-50, 600));
    }
}

QByteArray randomLines(QRandomGenerator &rng, int count, bool pings = true)
{
    static const char *const codes[] = {"100", "110", "120", "130", "300",
                                        "600", "610", "999", "1"};
    QByteArray text;
    for (int i = 0; i < count; ++i) {
        QByteArray code = codes[rng.bounded(int(std::size(codes)))];
        if (!pings && code == "600")
            code = "110";
        text += code;
        for (int n = rng.bounded(10); n > 0; --n)
            text += ' ' + randomField(rng);
        text += rng.bounded(8) ? "\r\n" : "\n";
    }
    return text;
}

QByteArray randomBytes(QRandomGenerator &rng, int size)
{
    QByteArray bytes(size, '\0');
    for (char &c : bytes)
        c = char(rng.bounded(256));
    return bytes;
}

// One line of each drawing code with the given fields; "%" stands for the field under test.
QByteArray everyCode(const QByteArray &value)
{
    QByteArray text;
    for (const char *pattern :
         {"110 % % % % % %", "110 10 10 400 200 255 %", "120 % % % % % %", "120 240 135 % 1 0 1",
          "120 240 135 50 % 0 3", "130 % % % % BF % %", "130 % % % % B 0 %", "300 %"})
        text += QByteArray(pattern).replace("%", value) + "\r\n";
    return text;
}

struct Figure
{
    QString attack;
    double recoverMs;
    qint64 rssKb;
    int fds;
    QString note; // the attack's own figure
};

// A crowd peer has its welcome: its first line (the count) and the replay that ends with it.
bool welcomed(const PeerCrowd::Peer &peer)
{
    const qsizetype end = peer.received.indexOf('\n');
    return end > 0 && peer.received.startsWith("300 ") &&
           peer.received.indexOf(peer.received.left(end + 1), end + 1) > end;
}

// Waits until the server has told `peer` that `participants` take part: in its welcome, or in
// a recount once peers of an earlier attack have gone. The replay may hold old count lines, so
// only the welcome's first line and what follows the replay (which ends with that line again)
// are read. False at once when the server turns the peer away.
bool waitForCount(RawPeer &peer, int participants)
{
    const QByteArray count = "300 " + QByteArray::number(participants) + "\r\n";
    if (!peer.waitForLineOrEnd("300 "))
        return false;
    if (peer.received.startsWith(count))
        return true;
    const QByteArray first = peer.received.left(peer.received.indexOf('\n') + 1);
    return peer.waitFor([&] {
        const qsizetype replayEnd = peer.received.indexOf(first, first.size());
        return replayEnd >= 0 &&
               peer.received.indexOf(count, replayEnd + first.size()) >= replayEnd + first.size();
    });
}

// Every entry of the ring a line just under the limit, then `end` to wait for.
QByteArray ringOfLongestLines(const QByteArray &end)
{
    const QByteArray line = "999 " + QByteArray(LineLimit - 7, 'r') + "\r\n";
    QByteArray flood;
    for (int i = 0; i < 501; ++i)
        flood += line;
    return flood + end;
}

} // namespace

using namespace ProcessFigures;

class tst_Adversary : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void lineContent_data();
    void lineContent();
    void randomFlood();
    void silentReaderDuringFlood();
    void pingsDuringFlood();
    void longLinesFillTheRing();
    void connectBursts();
    void resetsMidLine();
    void burstOfThousand();
    void lowDescriptorLimit();
    void silentCrowdOnFullRing();

private:
    void checkRecovered(const QString &attack, int participants = 3,
                        AttackedServer *target = nullptr, const QString &note = QString());

    AttackedServer server;
    qint64 pid = 0;
    quint16 port = 0;
    int probeNumber = 0;
    std::vector<Figure> figures;
    QElapsedTimer attackClock; // restarted when an attack ends
};

void tst_Adversary::initTestCase()
{
    if (qEnvironmentVariable("QUIBBO_BIN").isEmpty())
        QSKIP("QUIBBO_BIN is not set");
    // The floods here are about what the server holds and relays, not how fast it reads.
    QVERIFY2(server.start(0, AttackedServer::unlimitedFlow()), "the server does not answer");
    pid = server.pid();
    port = server.port();
    attackClock.start();
    checkRecovered("start");
    server.takeIdleFigures();
    QVERIFY(server.idleRssKb > 0 && server.idleFds > 0);
}

void tst_Adversary::init()
{
    // Every attack on the shared server starts from the same state: nobody left over from the
    // attack before (the server tells the probe the count of 2 once they have gone), and a
    // ring that holds nothing but a clear.
    if (!pid)
        return;
    RawPeer probe(port);
    QVERIFY(probe.ok());
    QVERIFY2(waitForCount(probe, 2), "peers of an earlier attack are still counted");
    QVERIFY(probe.send("100 Cls\r\n600 Ping\r\n"));
    QVERIFY(probe.waitForLine("610 Pong\r\n"));
}

void tst_Adversary::cleanupTestCase()
{
    if (!pid)
        return;
    qInfo("%-28s %10s %9s %5s  %s", "attack", "recover ms", "RSS MB", "fds", "figure");
    for (const Figure &f : figures)
        qInfo("%-28s %10.1f %9.1f %5d  %s", qPrintable(f.attack.left(28)), f.recoverMs,
              f.rssKb / 1024.0, f.fds, qPrintable(f.note));
    const qint64 rss = statusKb(pid, "VmRSS:");
    qInfo("idle RSS %.1f MB, now %.1f MB (growth %.1f MB), peak %.1f MB; fds idle %d, now %d",
          server.idleRssKb / 1024.0, rss / 1024.0, (rss - server.idleRssKb) / 1024.0,
          statusKb(pid, "VmHWM:") / 1024.0, server.idleFds, fdCount(pid));
    server.stop(SIGTERM);
}

// After an attack: alive, two new clients are counted and a line of one reaches the other
// whole, memory and descriptors back within bounds.
void tst_Adversary::checkRecovered(const QString &attack, int participants, AttackedServer *target,
                                   const QString &note)
{
    AttackedServer &under = target ? *target : server;
    const qint64 pid = under.pid();
    const quint16 port = under.port();
    const qint64 idleRssKb = under.idleRssKb;
    const int idleFds = under.idleFds;
    const qint64 sinceAttackNs = attackClock.nsecsElapsed();
    QVERIFY2(running(pid), qPrintable(attack + ": the server is gone"));
    QElapsedTimer clock;
    clock.start();
    const QByteArray marker = "999 probe " + QByteArray::number(++probeNumber) + "\r\n";
    const QByteArray count = "300 " + QByteArray::number(participants) + "\r\n";
    // Connections that ended just before may still be counted for a moment: the first client
    // waits until the server tells it that it is the only one (its recount comes once they
    // have gone). While their descriptors are not yet given back, a newcomer may be turned
    // away (its connection ends at once), and peers of the attack that the server takes only
    // now (reset while still waiting to be accepted) can raise the count again for a moment:
    // then the pair connects again.
    std::unique_ptr<RawPeer> from, to;
    // Each peer's wait lasts while the server shows progress (recounts as the attack's peers
    // go), so this bound only ends tries that keep failing.
    while ((!to || !to->received.startsWith(count)) && clock.elapsed() < ProgressCapMs) {
        to.reset();
        from = std::make_unique<RawPeer>(port);
        QVERIFY(from->ok());
        if (!waitForCount(*from, participants - 1))
            continue;
        to = std::make_unique<RawPeer>(port);
        QVERIFY(to->ok());
        if (!to->waitForLineOrEnd("300 "))
            to.reset();
    }
    QVERIFY2(to, qPrintable(attack + ": the newcomer is not counted"));
    QVERIFY2(to->received.startsWith(count),
             qPrintable(attack + ": count " + to->received.left(to->received.indexOf('\r'))));
    QVERIFY(from->send(marker));
    QVERIFY2(to->waitForLine(marker), qPrintable(attack + ": the line does not get through"));
    from.reset();
    to.reset();
    const double recoverMs = (clock.nsecsElapsed() + sinceAttackNs) / 1e6;
    // Descriptors of ended connections must be given back.
    QElapsedTimer settle;
    settle.start();
    int fds = fdCount(pid);
    while (idleFds && fds > idleFds + FdSlack && settle.elapsed() < WaitMs) {
        QTest::qWait(20);
        fds = fdCount(pid);
    }
    const qint64 rss = statusKb(pid, "VmRSS:");
    figures.push_back({attack, recoverMs, rss, fds, note});
    if (idleFds) {
        QVERIFY2(fds <= idleFds + FdSlack,
                 qPrintable(attack + ": descriptors " + QString::number(fds)));
        QVERIFY2(rss - idleRssKb < RssGrowthMb * 1024,
                 qPrintable(attack + ": RSS " + QString::number(rss / 1024) + " MB"));
    }
}

void tst_Adversary::lineContent_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<bool>("ended"); // the server must end the attacker's slot
    QRandomGenerator rng(1300);
    QByteArray manyFields = "110";
    for (int i = 0; i < 10000; ++i)
        manyFields += " 7";
    QTest::newRow("int32 edges") << everyCode("2147483647") + everyCode("-2147483648") +
                                        everyCode("2147483648") + everyCode("-2147483649") +
                                        everyCode("4294967296") + everyCode("1e10")
                                 << false;
    QTest::newRow("huge and tiny reals")
        << everyCode("1e308") + everyCode("-1e309") + everyCode("1e-320") + everyCode("1e-400") +
               everyCode("3.5e38") + everyCode("1.5e-45") + everyCode("2147483647.5")
        << false;
    QTest::newRow("NaN and infinities")
        << everyCode("NaN") + everyCode("-nan") + everyCode("Inf") + everyCode("-Infinity") +
               everyCode("1.#INF") + everyCode("1.#QNAN")
        << false;
    QTest::newRow("radix prefixes")
        << everyCode("&HFFFFFFFF") + everyCode("&H7FFFFFFF") + everyCode("&O777") +
               everyCode("&B1") + everyCode("0x10") + everyCode("&H")
        << false;
    QTest::newRow("pen widths") << everyCode("0") + everyCode("-1") + everyCode("32767") +
                                       everyCode("32768") + everyCode("65535") + everyCode("-32768")
                                << false;
    QTest::newRow("radii and aspects")
        << QByteArray("120 240 135 2147483647 1 255 32767\r\n120 240 135 2147483647 1e-45 0 1\r\n"
                      "120 240 135 100000 1e38 0 5\r\n120 -100000 135 100000 0 0 9\r\n"
                      "130 -2147483648 -2147483648 2147483647 2147483647 BF 0 32767\r\n"
                      "110 -2147483648 -2147483648 2147483647 2147483647 255 32767\r\n")
        << false;
    QTest::newRow("thousands of fields") << manyFields + "\r\n" << false;
    QTest::newRow("empty and partial fields")
        << QByteArray("110\r\n110 \r\n120 1 2 3\r\n130 1 2 3 4 BF\r\n   \r\n\r\n\n\r\r\r\n"
                      "110      \r\n120 1 2 3 4\r\n130 1 2 3 4 5 6 7 8\r\n600\r\n300\r\n")
        << false;
    static const char control[] = "110 1\0002 3 4 5 6\r\n\x7f\xff\x01\r\n\0\0\r\n";
    QTest::newRow("control bytes") << QByteArray(control, sizeof control - 1) << false;
    QTest::newRow("random bytes") << randomBytes(rng, 256 * 1024) << false;
    QTest::newRow("line just under the limit") << "999 " + QByteArray(LineLimit - 7, 'x') + "\r\n"
                                               << false;
    QTest::newRow("line at the limit") << "999 " + QByteArray(LineLimit - 6, 'x') + "\r\n" << true;
    QTest::newRow("line that never ends") << QByteArray(200000, '7') << true;
}

void tst_Adversary::lineContent()
{
    QFETCH(QByteArray, sent);
    QFETCH(bool, ended);
    RawPeer attacker(port);
    QVERIFY(attacker.ok());
    QVERIFY(attacker.waitForLine("300 2\r\n"));
    QVERIFY(attacker.send(sent, [&] { attacker.drain(); }) || ended);
    attackClock.restart();
    if (ended) {
        QVERIFY2(attacker.waitForEnd(), "the attacker's slot stays open");
        checkRecovered(QTest::currentDataTag());
    } else {
        checkRecovered(QTest::currentDataTag(), 4); // the attacker is still counted
    }
}

void tst_Adversary::randomFlood()
{
    QRandomGenerator rng(2024);
    const QByteArray flood = randomLines(rng, 40000) + "999 random flood end\r\n";
    RawPeer attacker(port);
    RawPeer listener(port);
    QVERIFY(attacker.ok() && listener.ok());
    QVERIFY(listener.waitForLine("300 3\r\n"));
    QVERIFY(attacker.send(flood, [&] {
        attacker.drain();
        listener.drain();
    }));
    attackClock.restart();
    QVERIFY(listener.waitForLine("999 random flood end\r\n"));
    checkRecovered("random flood", 5);
    qInfo("flood of %lld bytes in 40000 lines", qint64(flood.size()));
}

void tst_Adversary::silentReaderDuringFlood()
{
    RawPeer silent(port, 4096);
    RawPeer attacker(port);
    RawPeer listener(port);
    QVERIFY(silent.ok() && attacker.ok() && listener.ok());
    QVERIFY(listener.waitForLine("300 4\r\n"));
    const QByteArray filler(2000, 'f');
    QByteArray flood;
    for (int i = 0; flood.size() < 24 * 1024 * 1024; ++i)
        flood += "999 " + QByteArray::number(i) + ' ' + filler + "\r\n";
    flood += "999 silent flood end\r\n";
    // The listener reads along all the time, not only while the attacker has to wait: a
    // server that relays as fast as it receives never makes the attacker wait.
    for (qsizetype at = 0; at < flood.size(); at += 1024 * 1024) {
        QVERIFY(attacker.send(flood.mid(at, 1024 * 1024), [&] { listener.drain(); }));
        listener.drain();
    }
    attackClock.restart();
    QVERIFY(listener.waitForLine("999 silent flood end\r\n"));
    QCOMPARE(listener.received.count(filler + "\r\n"), flood.count(filler + "\r\n"));
    // The silent client passed the output limit and was ended; it never held us up.
    QVERIFY(silent.waitForEnd());
    QVERIFY(listener.waitForLine("300 3\r\n"));
    checkRecovered("silent reader during flood", 5);
}

void tst_Adversary::pingsDuringFlood()
{
    QRandomGenerator rng(600);
    RawPeer attacker(port);
    RawPeer pinger(port);
    RawPeer listener(port);
    QVERIFY(attacker.ok() && pinger.ok() && listener.ok());
    QVERIFY(listener.waitForLine("300 4\r\n"));
    const QByteArray flood = randomLines(rng, 20000, false) + "999 ping flood end\r\n";
    const int pings = 2000;
    int sent = 0;
    const auto pingAndRead = [&] {
        if (sent < pings && pinger.send("600 Ping\r\n"))
            ++sent;
        pinger.drain();
        listener.drain();
    };
    QVERIFY(attacker.send(flood, pingAndRead));
    while (sent < pings && pinger.send("600 Ping\r\n"))
        ++sent;
    attackClock.restart();
    QVERIFY(listener.waitForLine("999 ping flood end\r\n"));
    const auto pongs = [&] {
        pinger.drain();
        return pinger.received.count("610 Pong\r\n");
    };
    QTRY_COMPARE_WITH_TIMEOUT(pongs(), qsizetype(pings), WaitMs);
    // Pongs go to the one that asked; pings are never relayed.
    QCOMPARE(listener.received.count("610 Pong"), flood.count("610 Pong"));
    QCOMPARE(listener.received.count("600 Ping"), qsizetype(0));
    checkRecovered("pings during flood", 6);
}

void tst_Adversary::longLinesFillTheRing()
{
    // Every entry of the ring a line just under the limit: about 16 MB that each newcomer is
    // owed as its replay, more than the output limit of a client slot.
    RawPeer attacker(port);
    RawPeer listener(port);
    QVERIFY(attacker.ok() && listener.ok());
    QVERIFY(listener.waitForLine("300 3\r\n"));
    const QByteArray flood = ringOfLongestLines("999 long flood end\r\n");
    QVERIFY(attacker.send(flood, [&] { listener.drain(); }));
    attackClock.restart();
    QVERIFY(listener.waitForLine("999 long flood end\r\n"));
    checkRecovered("long lines fill the ring", 5);
    // Plain lines push the long ones out again for the attacks that follow.
    QByteArray plain;
    for (int i = 0; i < 501; ++i)
        plain += "999 plain " + QByteArray::number(i) + "\r\n";
    QVERIFY(attacker.send(plain + "999 plain end\r\n", [&] { listener.drain(); }));
    QVERIFY(listener.waitForLine("999 plain end\r\n"));
}

void tst_Adversary::connectBursts()
{
    for (int round = 0; round < 4; ++round) {
        std::vector<std::unique_ptr<RawPeer>> peers;
        for (int i = 0; i < 150; ++i) {
            peers.push_back(std::make_unique<RawPeer>(port));
            if (i % 3 == 0)
                peers.back()->send("110 1 2 3 4 255 1\r\n");
        }
        for (size_t i = 0; i < peers.size(); ++i) {
            if (i % 2)
                peers[i]->reset();
        }
        peers.clear();
    }
    attackClock.restart();
    // Every burst connection is gone: the two probes make three again.
    checkRecovered("connect bursts");
}

void tst_Adversary::resetsMidLine()
{
    QRandomGenerator rng(7);
    for (int i = 0; i < 100; ++i) {
        RawPeer peer(port);
        QVERIFY(peer.ok());
        QByteArray half = randomLines(rng, 1 + rng.bounded(20));
        half.chop(rng.bounded(1, 10));
        if (i % 4 == 0)
            half += QByteArray(20000, 'h'); // a big unfinished rest
        peer.send(half);
        peer.reset();
    }
    attackClock.restart();
    // A later client in a reused slot starts clean: its line arrives whole.
    checkRecovered("resets mid-line");
}

void tst_Adversary::burstOfThousand()
{
    // A class joining at once: every connect of the burst gets its count and replay.
    AttackedServer fresh;
    QVERIFY2(fresh.start(0, AttackedServer::unlimitedFlow()), "the server does not answer");
    fresh.takeIdleFigures();
    const int joiners = 1000;
    QElapsedTimer clock;
    clock.start();
    PeerCrowd crowd(fresh.port(), joiners);
    const bool all = crowd.readUntil(welcomed, 60000);
    const qint64 ms = clock.elapsed();
    int served = 0;
    for (const PeerCrowd::Peer &peer : crowd.peers)
        served += welcomed(peer);
    qInfo("%d of %d joiners served in %lld ms", served, joiners, ms);
    QVERIFY2(all, qPrintable(QString::number(served) + " served"));
    crowd.closeAll();
    attackClock.restart();
    checkRecovered("burst of 1000 connects", 3, &fresh,
                   QStringLiteral("%1 served in %2 ms").arg(served).arg(ms));
}

void tst_Adversary::lowDescriptorLimit()
{
    // Out of descriptors: what cannot be taken is turned away at once, the listener lives on,
    // and once the burst has gone newcomers are served and counted right.
    AttackedServer scarce;
    QVERIFY2(scarce.start(64), "the server does not answer under the limit");
    scarce.takeIdleFigures();
    for (int round = 0; round < 2; ++round) {
        PeerCrowd crowd(scarce.port(), 60);
        // Every peer learns where it stands: welcomed, or its connection ended.
        const bool settled = crowd.readUntil(
            [](const PeerCrowd::Peer &peer) { return welcomed(peer) || peer.ended; }, WaitMs);
        int served = 0;
        int turnedAway = 0;
        for (const PeerCrowd::Peer &peer : crowd.peers) {
            served += welcomed(peer);
            turnedAway += peer.ended && !welcomed(peer);
        }
        qInfo("round %d: %d served, %d turned away", round + 1, served, turnedAway);
        QVERIFY2(settled, "a peer is left hanging");
        QVERIFY(served > 0);
        QVERIFY(turnedAway > 0); // the limit was reached
        crowd.closeAll();
        attackClock.restart();
        checkRecovered(QStringLiteral("60 connects, 64 fds (%1)").arg(round + 1), 3, &scarce,
                       QStringLiteral("%1 served, %2 turned away").arg(served).arg(turnedAway));
    }
}

void tst_Adversary::silentCrowdOnFullRing()
{
    // A ring of the longest lines owed to a thousand newcomers that never read: one shared
    // replay, not a copy each, and a reading client still gets every stroke.
    AttackedServer fresh;
    QVERIFY2(fresh.start(0, AttackedServer::unlimitedFlow()), "the server does not answer");
    fresh.takeIdleFigures();
    RawPeer attacker(fresh.port());
    RawPeer listener(fresh.port());
    QVERIFY(attacker.ok() && listener.ok());
    QVERIFY(listener.waitForLine("300 3\r\n"));
    const QByteArray flood = ringOfLongestLines("999 ring full\r\n");
    QVERIFY(attacker.send(flood, [&] { listener.drain(); }));
    QVERIFY(listener.waitForLine("999 ring full\r\n"));

    const int silent = 1000;
    PeerCrowd crowd(fresh.port(), silent, 4096); // never read
    const QByteArray everyone = "300 " + QByteArray::number(silent + 3) + "\r\n";
    // A thousand joins, as in burstOfThousand; the listener hears one count once all are in,
    // and nothing before it, so the wait is the one for a burst, not for a line.
    QVERIFY2(listener.waitForLine(everyone, ProgressCapMs), "the silent crowd is not counted");
    qint64 peakKb = statusKb(fresh.pid(), "VmRSS:");
    // Strokes from the attacker reach the listener whole while the crowd holds its replays.
    QByteArray strokes;
    for (int i = 0; i < 200; ++i)
        strokes += "110 " + QByteArray::number(i) + " 1 2 3 255 1\r\n";
    strokes += "999 strokes end\r\n";
    listener.received.clear();
    QVERIFY(attacker.send(strokes, [&] { listener.drain(); }));
    QVERIFY2(listener.waitForLine("999 strokes end\r\n"), "the reading client is held up");
    QCOMPARE(listener.received, strokes);
    peakKb = std::max(peakKb, statusKb(fresh.pid(), "VmRSS:"));
    const double growthMb = (peakKb - fresh.idleRssKb) / 1024.0;
    qInfo("full ring, %d silent newcomers: RSS %.1f MB above idle", silent, growthMb);
    QVERIFY2(growthMb < 512, qPrintable(QString::number(growthMb) + " MB"));
    crowd.closeAll();
    attacker.reset();
    attackClock.restart();
    // The long ring stays: the probe pair's replay is large, so only their count matters.
    checkRecovered("silent crowd on full ring", 4, &fresh,
                   QStringLiteral("RSS +%1 MB").arg(growthMb, 0, 'f', 1));
}

QTEST_GUILESS_MAIN(tst_Adversary)
#include "tst_adversary.moc"
