// What a stranger could exhaust: connect/close churn from one address, and a crowd of idle
// sockets that takes every descriptor. Each attack runs on a fresh server process, and the
// room must then work: a newcomer counted and sent the drawing, a line reaching another peer.
#include "../support/AttackedServer.h"
#include "../support/ProcessFigures.h"
#include "../support/RawPeer.h"

#include <QElapsedTimer>
#include <QtTest>

#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int connectOnce(quint16 port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

QByteArray drawing(int lines)
{
    QByteArray text;
    for (int i = 0; i < lines; ++i)
        text += "110 " + QByteArray::number(i) + " 5 " + QByteArray::number(i) + " 90 255 1\r\n";
    return text;
}

} // namespace

class tst_Exhaustion : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void churnFromOneAddress_data();
    void churnFromOneAddress();
    void idleCrowdAtTheDescriptorLimit();

private:
    // A newcomer is counted and gets the drawing, and a line from it reaches `other`.
    void checkRoom(AttackedServer &server, RawPeer &other, const QByteArray &drawn, int count);
};

void tst_Exhaustion::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("QUIBBO_BIN"))
        QSKIP("QUIBBO_BIN is not set");
    // The idle crowd needs more descriptors than a shell usually gives.
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

void tst_Exhaustion::checkRoom(AttackedServer &server, RawPeer &other, const QByteArray &drawn,
                               int count)
{
    QElapsedTimer clock;
    clock.start();
    RawPeer newcomer(server.port());
    QVERIFY(newcomer.ok());
    const QByteArray countLine = "300 " + QByteArray::number(count) + "\r\n";
    // The server may still be working through connects the attack left queued; how long that
    // takes is printed, not asserted (a loaded machine is slower).
    bool counted = false;
    for (int wait = 0; wait < 12 && !counted; ++wait)
        counted = newcomer.waitFor([&] { return newcomer.received.endsWith(countLine); });
    QVERIFY2(counted, newcomer.received.right(200).constData());
    qInfo("a newcomer was served %lld ms after the attack", clock.elapsed());
    QVERIFY2(newcomer.received.contains(drawn), "the drawing is not in the newcomer's replay");
    other.received.clear();
    QVERIFY(newcomer.send("110 1 2 3 4 0 1\r\n"));
    QVERIFY(other.waitForLine("110 1 2 3 4 0 1\r\n"));
}

void tst_Exhaustion::churnFromOneAddress_data()
{
    QTest::addColumn<bool>("desktop");
    QTest::newRow("quibbo --server") << true;
    QTest::newRow("quibbo-server") << false;
}

void tst_Exhaustion::churnFromOneAddress()
{
    QFETCH(bool, desktop);
    AttackedServer server(desktop);
    QVERIFY2(server.start(), "the server does not answer");
    RawPeer drawer(server.port());
    QVERIFY(drawer.waitForLine("300 2\r\n"));
    const QByteArray drawn = drawing(300);
    QVERIFY(drawer.send(drawn));
    RawPeer watcher(server.port());
    QVERIFY(watcher.waitFor([&] { return watcher.received.contains(drawn); }));
    server.takeIdleFigures();

    // Five seconds of connects and closes from one address, as fast as they go, the two
    // peers reading all the while so their own queues stay empty.
    QElapsedTimer clock;
    clock.start();
    int cycles = 0;
    while (clock.elapsed() < 5000 && cycles < 200000) {
        const int fd = connectOnce(server.port());
        if (fd >= 0)
            ::close(fd);
        if (++cycles % 64 == 0) {
            drawer.drain();
            watcher.drain();
        }
    }
    const qint64 peakKb = ProcessFigures::statusKb(server.pid(), "VmHWM:");
    qInfo("%d connect/close cycles in %lld ms; peak %lld KB (idle %lld KB)", cycles,
          clock.elapsed(), peakKb, server.idleRssKb);
    QVERIFY2(peakKb - server.idleRssKb < 256 * 1024, "the churn took more than 256 MB");
    checkRoom(server, watcher, drawn, 4);
}

void tst_Exhaustion::idleCrowdAtTheDescriptorLimit()
{
    // The descriptors run out before the crowd does; with a short idle timeout the silent
    // ones are ended and a newcomer gets in.
    AttackedServer server;
    QVERIFY2(server.start(4096, {"--idle-timeout", "2"}), "the server does not answer");
    RawPeer talker(server.port());
    QVERIFY(talker.waitForLine("300 2\r\n"));
    const QByteArray drawn = drawing(50);
    QVERIFY(talker.send(drawn));
    server.takeIdleFigures();

    std::vector<int> crowd;
    crowd.reserve(4200);
    for (int i = 0; i < 4200; ++i) {
        const int fd = connectOnce(server.port());
        if (fd >= 0)
            crowd.push_back(fd);
    }
    qInfo("%zu idle sockets connected", crowd.size());
    // A socket the server has ended reads as closed; one it still holds has nothing to read
    // but its welcome.
    const auto everyoneEnded = [&] {
        int closed = 0;
        for (int fd : crowd) {
            char chunk[4096];
            ssize_t n;
            while ((n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT)) > 0) {
            }
            closed += n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
        }
        return closed == int(crowd.size());
    };
    QElapsedTimer clock;
    clock.start();
    QElapsedTimer sinceTalk;
    sinceTalk.start();
    bool ended = false;
    while (!ended && clock.elapsed() < 60000) {
        if (sinceTalk.elapsed() > 500) { // the talker keeps talking, so it stays
            talker.send("600 Ping\r\n");
            sinceTalk.restart();
        }
        talker.drain();
        ended = everyoneEnded();
        pollfd p{talker.fd, POLLIN, 0};
        ::poll(&p, 1, 50);
    }
    for (int fd : crowd)
        ::close(fd);
    QVERIFY2(ended, "idle sockets are still held");
    checkRoom(server, talker, drawn, 3);
    const qint64 peakKb = ProcessFigures::statusKb(server.pid(), "VmHWM:");
    qInfo("peak %lld KB (idle %lld KB)", peakKb, server.idleRssKb);
}

QTEST_GUILESS_MAIN(tst_Exhaustion)
#include "tst_exhaustion.moc"
