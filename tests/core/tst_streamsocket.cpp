// A connection read and written on its own descriptor: reading is bounded while nobody takes
// the bytes, a paused connection is not read at all until resumed, and an orderly close stays
// orderly even when the peer has sent unread bytes.
#include "net/StreamSocket.h"

#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int WaitMs = 15000;

// A connected pair of loopback TCP descriptors; the peer's end does not block.
bool tcpPair(int &ours, int &peer)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bool ok = listener >= 0 &&
              ::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
              ::listen(listener, 1) == 0 &&
              ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) == 0;
    peer = ok ? ::socket(AF_INET, SOCK_STREAM, 0) : -1;
    ok = ok && peer >= 0 &&
         ::connect(peer, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    ours = ok ? ::accept(listener, nullptr, nullptr) : -1;
    if (listener >= 0)
        ::close(listener);
    if (peer >= 0)
        ::fcntl(peer, F_SETFL, ::fcntl(peer, F_GETFL) | O_NONBLOCK);
    return ok && ours >= 0;
}

char patternAt(qint64 at)
{
    return char('a' + at % 23);
}

// Writes the next bytes of the pattern; false once the system takes no more for now.
bool writeMore(int peer, qint64 &written, qint64 total)
{
    char chunk[65536];
    const qint64 size = std::min<qint64>(sizeof chunk, total - written);
    for (qint64 i = 0; i < size; ++i)
        chunk[i] = patternAt(written + i);
    const ssize_t n = ::send(peer, chunk, size_t(size), MSG_NOSIGNAL);
    if (n <= 0)
        return false;
    written += n;
    return true;
}

// Lets the event loop take `turns` turns (a zero timer's firings), without a fixed wait.
bool idleTurns(int turns)
{
    QTimer timer;
    timer.setInterval(0);
    int fired = 0;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++fired; });
    timer.start();
    return QTest::qWaitFor([&] { return fired >= turns; }, WaitMs);
}

} // namespace

class tst_StreamSocket : public QObject
{
    Q_OBJECT

private slots:
    void readingWaitsForTheTaker();
    void pausedReadsNothingUntilResumed();
    void orderlyCloseWithUnreadBytes();
};

void tst_StreamSocket::readingWaitsForTheTaker()
{
    int ours = -1;
    int peer = -1;
    QVERIFY(tcpPair(ours, peer));
    StreamSocket socket(ours);
    QSignalSpy ready(&socket, &StreamSocket::readyRead);

    // More than the system buffers between the two ends: the peer is held up once we stop.
    const qint64 total = 16LL << 20;
    qint64 written = 0;
    QVERIFY(QTest::qWaitFor(
        [&] {
            while (writeMore(peer, written, total)) {
            }
            return !ready.isEmpty() && written < total;
        },
        WaitMs));
    QVERIFY(idleTurns(50));
    QCOMPARE(ready.size(), 1);
    QVERIFY(socket.bytesAvailable() > 0);
    QVERIFY(socket.bytesAvailable() <= 64 * 1024);

    // Taking the bytes lets reading go on; everything arrives once, in order.
    qint64 received = 0;
    bool inOrder = true;
    QVERIFY(QTest::qWaitFor(
        [&] {
            const QByteArray bytes = socket.takeReceived();
            for (qsizetype i = 0; i < bytes.size() && inOrder; ++i)
                inOrder = bytes[i] == patternAt(received + i);
            received += bytes.size();
            while (writeMore(peer, written, total)) {
            }
            return received == total || !inOrder;
        },
        WaitMs * 4));
    QVERIFY(inOrder);
    QCOMPARE(received, total);
    ::close(peer);
}

void tst_StreamSocket::pausedReadsNothingUntilResumed()
{
    int ours = -1;
    int peer = -1;
    QVERIFY(tcpPair(ours, peer));
    StreamSocket socket(ours);
    QSignalSpy ready(&socket, &StreamSocket::readyRead);
    socket.pauseReading();
    QVERIFY(socket.readingPaused());

    // The peer's sends wait once the system's buffers are full; nothing is read meanwhile.
    const qint64 total = 16LL << 20;
    qint64 written = 0;
    while (writeMore(peer, written, total)) {
    }
    QVERIFY(written > 0 && written < total);
    QVERIFY(idleTurns(50));
    QVERIFY(ready.isEmpty());
    QCOMPARE(socket.bytesAvailable(), 0);
    while (writeMore(peer, written, total)) {
    }
    QVERIFY(written < total);

    // Resuming delivers nothing from inside the call; the event loop brings every byte once,
    // in order.
    socket.resumeReading();
    QVERIFY(ready.isEmpty());
    qint64 received = 0;
    bool inOrder = true;
    QVERIFY(QTest::qWaitFor(
        [&] {
            const QByteArray bytes = socket.takeReceived();
            for (qsizetype i = 0; i < bytes.size() && inOrder; ++i)
                inOrder = bytes[i] == patternAt(received + i);
            received += bytes.size();
            while (writeMore(peer, written, total)) {
            }
            return received == total || !inOrder;
        },
        WaitMs * 4));
    QVERIFY(inOrder);
    QCOMPARE(received, total);
    QVERIFY(!ready.isEmpty());
    ::close(peer);
}

// Closing with bytes from the peer still unread would make the system reset the connection;
// the orderly close shuts our side, drops what comes, and goes once the peer has closed too.
void tst_StreamSocket::orderlyCloseWithUnreadBytes()
{
    int ours = -1;
    int peer = -1;
    QVERIFY(tcpPair(ours, peer));
    auto *socket = new StreamSocket(ours);
    QSignalSpy ready(socket, &StreamSocket::readyRead);
    QSignalSpy gone(socket, &QObject::destroyed);
    qint64 written = 0;
    QVERIFY(writeMore(peer, written, 1 << 20));
    QVERIFY(ready.wait(WaitMs)); // bytes wait, untaken, and reading pauses:
    while (writeMore(peer, written, 1 << 20)) {
    } // the rest stays unread in the system

    socket->closeOrderly();
    char byte = 0;
    ssize_t n = -1;
    QVERIFY(QTest::qWaitFor(
        [&] {
            n = ::recv(peer, &byte, 1, 0);
            return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
        },
        WaitMs));
    QCOMPARE(n, ssize_t(0)); // the end, not a reset
    QVERIFY(gone.isEmpty());
    ::close(peer);
    QVERIFY(gone.wait(WaitMs));
}

QTEST_GUILESS_MAIN(tst_StreamSocket)
#include "tst_streamsocket.moc"
