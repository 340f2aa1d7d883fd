// The count cannot amplify: a burst of joiners is announced once with the latest count, a
// single join still at once, and count lines never push drawing lines out of the ring.
#include "../support/NetworkFixture.h"

#include <QtTest>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Connections the kernel completes before the server's event loop looks: the server then
// takes them all in one readiness, as it does under a flood of connects.
class QueuedConnects
{
public:
    QueuedConnects(quint16 port, int count)
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        for (int i = 0; i < count; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd < 0)
                break;
            if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
                ::close(fd);
                break;
            }
            m_fds.push_back(fd);
        }
    }
    ~QueuedConnects()
    {
        for (int fd : m_fds)
            ::close(fd);
    }
    int size() const { return int(m_fds.size()); }

private:
    std::vector<int> m_fds;
};

int countLines(const QByteArray &text)
{
    int n = 0;
    for (const QByteArray &line : text.split('\n'))
        n += line.startsWith("300 ");
    return n;
}

} // namespace

class tst_CountAnnouncements : public QObject
{
    Q_OBJECT

private slots:
    void singleJoinAnnouncedAtOnce();
    void burstAnnouncedOnceWithLatestCount();
    void countLinesKeepDrawingInTheRing();
};

void tst_CountAnnouncements::singleJoinAnnouncedAtOnce()
{
    ServerFixture server;
    QVERIFY(server.start(1));
    auto newcomer = join(server.net);
    QVERIFY(newcomer);
    // The one already there hears the new count, once.
    QTRY_COMPARE_WITH_TIMEOUT(server.client(1).received, countLine(3), WaitMs);
    QVERIFY(server.roundTrip(server.client(1)));
    QCOMPARE(countLines(server.client(1).received), 1);
}

void tst_CountAnnouncements::burstAnnouncedOnceWithLatestCount()
{
    ServerFixture server;
    QVERIFY(server.start(1));
    constexpr int Joiners = 60;
    QueuedConnects burst(server.port(), Joiners);
    QCOMPARE(burst.size(), Joiners);
    const QByteArray latest = countLine(Joiners + 2);
    QTRY_VERIFY_WITH_TIMEOUT(server.client(1).received.endsWith(latest), WaitMs);
    QVERIFY(server.roundTrip(server.client(1)));
    // Every change was not sent: the first join at once, the rest as one line.
    const int heard = countLines(server.client(1).received);
    QVERIFY2(heard <= 2, qPrintable(QStringLiteral("%1 count lines for one burst").arg(heard)));
    QCOMPARE(server.net.ConnCount(), Joiners + 2);
    // A newcomer's replay still ends with the current count.
    QVERIFY(server.probe.historyReplay().endsWith(latest + "999 marker\r\n"));
}

void tst_CountAnnouncements::countLinesKeepDrawingInTheRing()
{
    ServerFixture server;
    QVERIFY(server.start(1));
    QByteArray drawing;
    for (int i = 0; i < 400; ++i)
        drawing += "110 " + QByteArray::number(i) + " 1 2 3 0 1\r\n";
    server.probe.Receive(1, drawing);
    // Far more joins and leaves than the ring has entries.
    for (int round = 0; round < 150; ++round) {
        auto passer = join(server.net);
        QVERIFY(passer);
        passer->socket.abort();
        QTRY_COMPARE_WITH_TIMEOUT(server.net.ConnCount(), 2, WaitMs);
    }
    // The count from before the drawing, every drawing line, and one count line for all the
    // joins and leaves since.
    QCOMPARE(server.probe.historyReplay(), countLine(2) + drawing + countLine(2));
}

QTEST_GUILESS_MAIN(tst_CountAnnouncements)
#include "tst_countannouncements.moc"
