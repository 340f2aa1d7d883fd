// Attacks on the web port of a real quibbo-server, each on a fresh process: pipelined requests
// never read, pings whose pongs are never read, a thousand oversized or unfinished requests,
// and 300 slow heads. After each, the server's memory and descriptors are measured and it must
// still serve: two new clients counted right, a line from one reaching the other.
#include "../support/ProcessFigures.h"
#include "../support/RawPeer.h"
#include "../support/ServerProcess.h"
#include "../support/WebClient.h"
#include "../support/WebFrames.h"

#include <QDir>
#include <QtTest>
#include <memory>
#include <vector>

#include <poll.h>

namespace {

// Growth of the server's resident memory an attack may cause at most.
constexpr qint64 GrowthLimitKb = 64 * 1024;
// Longer than any of the server's own timeouts (20 s for an answer nobody takes).
constexpr int EndWaitMs = 40000;

// Whether the server has ended the connection, seen without reading anything from it.
bool endedUnread(const RawPeer &peer)
{
    pollfd p{peer.fd, POLLRDHUP, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR));
}

// Sends what the connection takes now, without waiting; false once it is broken.
bool push(RawPeer &peer, QByteArray &outgoing)
{
    while (!outgoing.isEmpty()) {
        const ssize_t n = ::send(peer.fd, outgoing.constData(), size_t(outgoing.size()),
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            outgoing.remove(0, n);
            continue;
        }
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
    }
    return true;
}

QByteArray repeated(const QByteArray &unit, int times)
{
    QByteArray all;
    all.reserve(unit.size() * times);
    for (int i = 0; i < times; ++i)
        all += unit;
    return all;
}

// The largest file of the page (raster.wasm when it is built).
QByteArray largestPageFile()
{
    const QFileInfoList files =
        QDir(QStringLiteral(":/page")).entryInfoList(QDir::Files, QDir::Size);
    return files.isEmpty() ? QByteArray("index.html") : files.first().fileName().toLatin1();
}

} // namespace

class TestWebAttack : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void pipelinedRequestsNeverRead();
    void pingsWhosePongsAreNeverRead();
    void oversizedAndUnfinishedRequests();
    void slowHeads();

private:
    bool start(ServerProcess &server);
    // Empty when the server serves as it should after an attack; else what is wrong.
    QString afterAttack(ServerProcess &server);
    QString pageLoads();
    QString healthy(ServerProcess &server);

    QString m_program;
    quint16 m_webPort = 0;
    qint64 m_idleRssKb = 0;
    int m_idleFds = 0;
};

void TestWebAttack::initTestCase()
{
    m_program = qEnvironmentVariable("QUIBBO_SERVER_BIN");
    if (m_program.isEmpty())
        QSKIP("QUIBBO_SERVER_BIN is not set");
}

bool TestWebAttack::start(ServerProcess &server)
{
    if (!server.start({QStringLiteral("--web"), QStringLiteral("0")}))
        return false;
    m_webPort = server.webPort();
    // The idle figures once it has served a page and a client, so that whatever is set up on
    // first use is counted in them.
    if (!pageLoads().isEmpty())
        return false;
    const qsizetype mark = server.log().size();
    if (!server.join())
        return false;
    if (!server.waitForLog("left; count 1", mark))
        return false;
    m_idleRssKb = ProcessFigures::statusKb(server.pid(), "VmRSS:");
    m_idleFds = ProcessFigures::fdCount(server.pid());
    return m_idleRssKb > 0 && m_idleFds > 0;
}

QString TestWebAttack::pageLoads()
{
    RawPeer peer(m_webPort);
    if (!peer.ok() || !peer.send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"))
        return QStringLiteral("cannot ask for the page");
    const auto whole = [&] {
        const qsizetype end = peer.received.indexOf("\r\n\r\n");
        const qsizetype at = peer.received.indexOf("Content-Length: ");
        if (end < 0 || at < 0)
            return false;
        const qsizetype length = peer.received.mid(at + 16, 12).split('\r').first().toLongLong();
        return length > 0 && peer.received.size() == end + 4 + length;
    };
    if (!peer.waitFor(whole) || !peer.received.startsWith("HTTP/1.1 200 OK\r\n"))
        return QStringLiteral("the page did not load: ") +
               QString::fromLatin1(peer.received.left(200));
    return {};
}

QString TestWebAttack::healthy(ServerProcess &server)
{
    QByteArray welcome;
    const std::unique_ptr<LoopbackClient> first = server.join(&welcome);
    if (!first || !welcome.endsWith("300 2\r\n"))
        return QStringLiteral("first newcomer's welcome: ") + QString::fromLatin1(welcome);
    const std::unique_ptr<LoopbackClient> second = server.join(&welcome);
    if (!second || !welcome.endsWith("300 3\r\n"))
        return QStringLiteral("second newcomer's welcome: ") + QString::fromLatin1(welcome);
    if (first->takeUntil("300 3\r\n") != "300 3\r\n")
        return QStringLiteral("the first did not hear of the second");
    first->send("110 1 2 3 4 0 1\r\n");
    if (second->takeUntil("110 1 2 3 4 0 1\r\n") != "110 1 2 3 4 0 1\r\n")
        return QStringLiteral("a line did not get from one newcomer to the other");
    return {};
}

QString TestWebAttack::afterAttack(ServerProcess &server)
{
    const qint64 pid = server.pid();
    // Every connection of the attack is closed once the server has settled.
    const bool settled =
        QTest::qWaitFor([&] { return ProcessFigures::fdCount(pid) <= m_idleFds; }, EndWaitMs);
    const int fds = ProcessFigures::fdCount(pid);
    const qint64 peakKb = ProcessFigures::statusKb(pid, "VmHWM:");
    qInfo("idle RSS %lld kB, peak %lld kB (growth %lld kB); descriptors %d idle, %d after",
          m_idleRssKb, peakKb, peakKb - m_idleRssKb, m_idleFds, fds);
    if (!settled)
        return QStringLiteral("%1 descriptors open, %2 when idle").arg(fds).arg(m_idleFds);
    if (peakKb - m_idleRssKb >= GrowthLimitKb)
        return QStringLiteral("grew by %1 kB").arg(peakKb - m_idleRssKb);
    QString trouble = pageLoads();
    if (trouble.isEmpty())
        trouble = healthy(server);
    return trouble;
}

void TestWebAttack::pipelinedRequestsNeverRead()
{
    ServerProcess server(m_program, false);
    QVERIFY2(start(server), server.log().constData());
    const qsizetype mark = server.log().size();

    // Requests for the largest file, as fast as the server takes them; nothing is ever read.
    RawPeer attacker(m_webPort, 4096);
    QVERIFY(attacker.ok());
    QByteArray outgoing =
        repeated("GET /" + largestPageFile() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 50000);
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     push(attacker, outgoing);
                     return endedUnread(attacker);
                 },
                 EndWaitMs),
             server.log().constData());
    QVERIFY2(server.waitForLog("ended by the server: nothing taken for 20 s", mark),
             server.log().constData());

    const QString trouble = afterAttack(server);
    QVERIFY2(trouble.isEmpty(), qPrintable(trouble));
}

void TestWebAttack::pingsWhosePongsAreNeverRead()
{
    ServerProcess server(m_program, false);
    QVERIFY2(start(server), server.log().constData());
    const qsizetype mark = server.log().size();

    RawPeer attacker(m_webPort, 4096);
    QVERIFY(attacker.ok());
    QByteArray outgoing = WebFrames::handshake(m_webPort, WebClient::ownOrigin(m_webPort)) +
                          repeated(WebFrames::masked(0x9, QByteArray(125, 'p')), 100000);
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     push(attacker, outgoing);
                     return endedUnread(attacker);
                 },
                 EndWaitMs),
             server.log().constData());
    QVERIFY2(server.waitForLog("joined; count 2", mark), server.log().constData());
    // Its slot is reset and counted as gone (afterAttack's newcomers are counted 2 and 3).
    QVERIFY2(server.waitForLog("ended by the server: nothing taken for 20 s", mark),
             server.log().constData());

    const QString trouble = afterAttack(server);
    QVERIFY2(trouble.isEmpty(), qPrintable(trouble));
}

void TestWebAttack::oversizedAndUnfinishedRequests()
{
    ServerProcess server(m_program, false);
    QVERIFY2(start(server), server.log().constData());

    // Each kind: what it sends, and the status it must get before it leaves (0: it leaves with
    // its request unfinished, without waiting for anything).
    const QByteArray host = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    const QList<QPair<QByteArray, QByteArray>> kinds = {
        {"GET /" + QByteArray(70000, 'a'), "HTTP/1.1 414 "},
        {host + "X-Big: " + QByteArray(70000, 'b'), "HTTP/1.1 431 "},
        {host + "X-Unfinished: ab", QByteArray()},
        {"GET /" + QByteArray(1000, 'c'), QByteArray()},
    };
    constexpr int Total = 1000;
    constexpr int Batch = 200; // within the cap of page connections, every kind alike
    int refused = 0;
    for (int done = 0; done < Total; done += Batch) {
        std::vector<std::unique_ptr<RawPeer>> peers;
        std::vector<QByteArray> outgoing;
        for (int i = 0; i < Batch; ++i) {
            peers.push_back(std::make_unique<RawPeer>(m_webPort));
            QVERIFY(peers.back()->ok());
            outgoing.push_back(kinds[i % kinds.size()].first);
        }
        // The oversized ones are answered with their status, and none is left unsent.
        const auto answered = [&] {
            bool all = true;
            for (int i = 0; i < Batch; ++i) {
                const bool open = push(*peers[i], outgoing[i]);
                peers[i]->drain();
                const QByteArray &status = kinds[i % kinds.size()].second;
                if (status.isEmpty())
                    all = all && (outgoing[i].isEmpty() || !open);
                else
                    all = all && peers[i]->received.contains("\r\n\r\n");
            }
            return all;
        };
        QVERIFY(QTest::qWaitFor(answered, EndWaitMs));
        for (int i = 0; i < Batch; ++i) {
            const QByteArray &status = kinds[i % kinds.size()].second;
            if (status.isEmpty())
                continue;
            QVERIFY2(peers[i]->received.startsWith(status), peers[i]->received.left(100).data());
            ++refused;
        }
        // Then every one of them leaves.
    }
    QCOMPARE(refused, Total / 2);

    const QString trouble = afterAttack(server);
    QVERIFY2(trouble.isEmpty(), qPrintable(trouble));
}

void TestWebAttack::slowHeads()
{
    ServerProcess server(m_program, false);
    QVERIFY2(start(server), server.log().constData());

    // A few bytes of a head each, then nothing: the head's timeout must close every one.
    constexpr int Count = 300;
    std::vector<std::unique_ptr<RawPeer>> peers;
    for (int i = 0; i < Count; ++i) {
        peers.push_back(std::make_unique<RawPeer>(m_webPort));
        QVERIFY(peers.back()->ok());
        QVERIFY(peers.back()->send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: a"));
    }
    std::vector<bool> ended(Count, false);
    const auto allEnded = [&] {
        bool all = true;
        for (int i = 0; i < Count; ++i) {
            if (!ended[i])
                ended[i] = !peers[i]->drain();
            all = all && ended[i];
        }
        return all;
    };
    QVERIFY(QTest::qWaitFor(allEnded, EndWaitMs));
    for (const auto &peer : peers)
        QVERIFY2(peer->received.startsWith("HTTP/1.1 408 "), peer->received.left(100).data());
    QVERIFY2(server.waitForLog("turned away: no whole request within 10 s"),
             server.log().constData());
    peers.clear();

    const QString trouble = afterAttack(server);
    QVERIFY2(trouble.isEmpty(), qPrintable(trouble));
}

QTEST_GUILESS_MAIN(TestWebAttack)
#include "tst_webattack.moc"
