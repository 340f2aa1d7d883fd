// Ending a slot does not throw away what was queued for it: SockEnd, Disconnect (which
// unloads the slot) and the window's unload all deliver the last lines before the orderly
// close. Only a slot ended for its backlog is reset.
#include "../support/NetworkFixture.h"
#include "../support/NetworkProbe.h"
#include "canvas/Canvas.h"
#include "session/Network.h"

#include <QtTest>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A client that reads only when told and tells an orderly end from a reset.
struct Reader
{
    int fd = -1;
    QByteArray received;
    int endedWith = -1; // 0 orderly end, otherwise errno; -1 still open

    explicit Reader(quint16 port)
    {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
            ::close(fd);
            fd = -1;
        }
        if (fd >= 0)
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    ~Reader()
    {
        if (fd >= 0)
            ::close(fd);
    }

    // Reads what has come; true once the connection has ended.
    bool read()
    {
        char chunk[65536];
        while (endedWith < 0) {
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n > 0)
                received.append(chunk, qsizetype(n));
            else if (n == 0)
                endedWith = 0;
            else if (errno == EAGAIN || errno == EWOULDBLOCK)
                return false;
            else if (errno != EINTR)
                endedWith = errno;
        }
        return true;
    }
};

} // namespace

class tst_Closing : public QObject
{
    Q_OBJECT

private slots:
    void queuedBytesGoOut_data();
    void queuedBytesGoOut();
};

void tst_Closing::queuedBytesGoOut_data()
{
    QTest::addColumn<QString>("end");
    QTest::addColumn<bool>("delivered"); // everything queued arrives, then an orderly end
    QTest::newRow("SockEnd") << "SockEnd" << true;
    QTest::newRow("Disconnect") << "Disconnect" << true;
    QTest::newRow("Unload") << "Unload" << true;
    QTest::newRow("backlog limit") << "limit" << false;
}

void tst_Closing::queuedBytesGoOut()
{
    QFETCH(QString, end);
    QFETCH(bool, delivered);
    Canvas canvas;
    Network net(canvas);
    QVERIFY(startServer(net));
    NetworkProbe(net).setOutputLimit(end == "limit" ? 1024 * 1024 : 64 * 1024 * 1024);
    Reader client(net.ListeningPort());
    QVERIFY(client.fd >= 0);
    QTRY_COMPARE_WITH_TIMEOUT(net.ConnCount(), 2, WaitMs);
    // More than the system buffers for the connection: most of it waits in the server.
    QByteArray sent = "300 2\r\n300 2\r\n";
    const QByteArray filler(8000, 'q');
    for (int i = 0; i < 1500; ++i) {
        const QByteArray line = "999 " + QByteArray::number(i) + ' ' + filler + "\r\n";
        sent += line;
        net.SockSend(line);
    }
    if (end == "SockEnd")
        net.SockEnd(1);
    else if (end == "Disconnect")
        net.Disconnect();
    else if (end == "Unload")
        net.Unload();
    if (end == "Disconnect")
        QCOMPARE(NetworkProbe(net).UBound(), 0); // the slot is gone, its connection is not
    if (end != "limit")
        QCOMPARE(NetworkProbe(net).SlotState(1) <= 0, true);

    QVERIFY(QTest::qWaitFor([&] { return client.read(); }, WaitMs));
    if (delivered) {
        QCOMPARE(client.endedWith, 0);
        QCOMPARE(client.received.size(), sent.size());
        QCOMPARE(client.received, sent);
    } else {
        QCOMPARE(client.endedWith, ECONNRESET);
        QVERIFY(client.received.size() < sent.size());
        QVERIFY(sent.startsWith(client.received));
    }
}

QTEST_GUILESS_MAIN(tst_Closing)
#include "tst_closing.moc"
