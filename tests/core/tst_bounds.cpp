// The bounds on what one peer can make the server hold: an endless line in, and a backlog
// out to a client that does not read. Either ends only that client's slot.
#include "../support/NetworkFixture.h"
#include "../support/RawPeer.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>
#include <memory>

namespace {

constexpr int SilentWindow = 4096; // receive buffer of a client that never reads

// A line of exactly `length` characters, CR LF included.
QByteArray lineOfLength(int length)
{
    return "999 " + QByteArray(length - 6, 'x') + "\r\n";
}

} // namespace

class tst_Bounds : public QObject
{
    Q_OBJECT

private slots:
    void endlessLineEndsOnlyThatSlot();
    void endlessLineFromServerEndsClient();
    void lineLengthLimit_data();
    void lineLengthLimit();
    void slowClientEndedOthersKeepUp_data();
    void slowClientEndedOthersKeepUp();
    void replayBeyondOutputLimit_data();
    void replayBeyondOutputLimit();
};

void tst_Bounds::endlessLineEndsOnlyThatSlot()
{
    ServerFixture server;
    QVERIFY(server.start());
    auto a = join(server.net);
    auto b = join(server.net);
    auto c = join(server.net);
    QVERIFY(a && b && c);
    QTRY_VERIFY_WITH_TIMEOUT(b->received.endsWith("300 4\r\n"), WaitMs);
    b->received.clear();
    c->received.clear();
    QSignalSpy statuses(&server.net, &Network::statusChanged);

    a->socket.write(QByteArray(100000, 'x')); // no LF ever
    QTRY_COMPARE_WITH_TIMEOUT(server.probe.SlotState(1), qint16(0), WaitMs);
    QCOMPARE(server.probe.RecvBuf(1), QByteArray());
    QTRY_VERIFY_WITH_TIMEOUT(a->gone(), WaitMs);
    // Counted as gone, as when a client leaves.
    QTRY_COMPARE_WITH_TIMEOUT(server.net.ConnCount(), 3, WaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(b->received, QByteArray("300 3\r\n"), WaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(c->received, QByteArray("300 3\r\n"), WaitMs);
    QCOMPARE(statusWord(statuses.last().at(0)), countStatus(3));

    // The others go on as before.
    b->socket.write("110 10 20 30 20 255 5\r\n");
    QTRY_COMPARE_WITH_TIMEOUT(c->received, QByteArray("300 3\r\n110 10 20 30 20 255 5\r\n"),
                              WaitMs);
    QVERIFY(!isWhite(server.canvas));
}

void tst_Bounds::endlessLineFromServerEndsClient()
{
    ClientFixture client;
    QVERIFY(client.start());
    QSignalSpy statuses(&client.net, &Network::statusChanged);
    QSignalSpy errors(&client.net, &Network::clientError);
    client.link->write("110 10 20 30 20 255 5\r\n" + QByteArray(50000, '7'));
    QTRY_COMPARE_WITH_TIMEOUT(client.probe.SlotState(0), qint16(0), WaitMs);
    QCOMPARE(statusWord(statuses.last().at(0)), Disconnected);
    QCOMPARE(errors.count(), 0);
    QVERIFY(!isWhite(client.canvas)); // the line before it was drawn
    QTRY_COMPARE_WITH_TIMEOUT(client.link->state(), QAbstractSocket::UnconnectedState, WaitMs);
}

void tst_Bounds::lineLengthLimit_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<bool>("ended");
    QTest::newRow("line of 32766") << lineOfLength(32766) << false;
    QTest::newRow("line of 32767") << lineOfLength(32767) << true;
    QTest::newRow("32766 without LF") << QByteArray(32766, 'x') << false;
    QTest::newRow("32767 without LF") << QByteArray(32767, 'x') << true;
    QTest::newRow("good line, then a long one")
        << QByteArray("110 10 20 30 20 255 5\r\n" + lineOfLength(40000)) << true;
}

void tst_Bounds::lineLengthLimit()
{
    QFETCH(QByteArray, sent);
    QFETCH(bool, ended);
    ServerFixture server;
    QVERIFY(server.start());
    auto a = join(server.net);
    auto b = join(server.net);
    QVERIFY(a && b);
    QTRY_VERIFY_WITH_TIMEOUT(a->received.endsWith("300 3\r\n"), WaitMs);
    b->received.clear();

    a->socket.write(sent);
    if (ended) {
        QTRY_COMPARE_WITH_TIMEOUT(server.probe.SlotState(1), qint16(0), WaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(server.net.ConnCount(), 2, WaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(b->received.endsWith("300 2\r\n"), WaitMs);
        // Complete lines before the long one were handled.
        QCOMPARE(b->received.startsWith("110 "), sent.startsWith("110 "));
        return;
    }
    const qsizetype lf = sent.indexOf('\n');
    if (lf >= 0) {
        QTRY_COMPARE_WITH_TIMEOUT(b->received, sent, WaitMs);
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(server.probe.RecvBuf(1).size(), sent.size(), WaitMs);
    }
    QCOMPARE(server.probe.SlotState(1), qint16(7));
    QCOMPARE(server.net.ConnCount(), 3);
}

void tst_Bounds::slowClientEndedOthersKeepUp_data()
{
    QTest::addColumn<qint64>("limit"); // 0: the default
    QTest::addColumn<int>("megabytes");
    QTest::newRow("256 KiB") << qint64(256 * 1024) << 8;
    QTest::newRow("default 8 MiB") << qint64(0) << 20;
}

void tst_Bounds::slowClientEndedOthersKeepUp()
{
    QFETCH(qint64, limit);
    QFETCH(int, megabytes);
    ServerFixture server;
    QVERIFY(server.start());
    if (limit)
        server.probe.setOutputLimit(limit);
    else
        QCOMPARE(server.probe.outputLimit(), qint64(8 * 1024 * 1024));
    auto sender = join(server.net);
    auto fast = join(server.net);
    QVERIFY(sender && fast);
    RawPeer slow(server.port(), SilentWindow); // never reads
    QVERIFY(slow.ok());
    QTRY_COMPARE_WITH_TIMEOUT(server.net.ConnCount(), 4, WaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(fast->received.endsWith("300 4\r\n"), WaitMs);
    fast->received.clear();

    QByteArray lines;
    const QByteArray filler(1000, 'y');
    for (int i = 0; lines.size() < megabytes * 1024 * 1024; ++i)
        lines += "999 " + QByteArray::number(i) + ' ' + filler + "\r\n";
    sender->socket.write(lines);

    // The silent client is dropped; the fast one gets every line, in order, plus the new count.
    QTRY_COMPARE_WITH_TIMEOUT(server.probe.SlotState(3), qint16(0), WaitMs);
    const QByteArray count = "300 3\r\n";
    QTRY_COMPARE_WITH_TIMEOUT(fast->received.size(), lines.size() + count.size(), WaitMs);
    const qsizetype at = fast->received.indexOf(count);
    QVERIFY(at >= 0);
    QCOMPARE(fast->received.left(at) + fast->received.mid(at + count.size()), lines);
    QCOMPARE(server.net.ConnCount(), 3);
    QCOMPARE(server.probe.SlotState(2), qint16(7));
}

void tst_Bounds::replayBeyondOutputLimit_data()
{
    QTest::addColumn<qint64>("limit"); // 0: the default
    QTest::addColumn<int>("lineLength");
    QTest::addColumn<bool>("reads");
    QTest::newRow("1 MB ring, 256 KiB limit") << qint64(256 * 1024) << 2000 << true;
    QTest::newRow("full ring of longest lines") << qint64(0) << 32766 << true;
    QTest::newRow("newcomer that never reads") << qint64(256 * 1024) << 2000 << false;
}

// A ring of long lines makes a replay larger than the output limit. The newcomer still joins
// and gets all of it; only what is queued for it afterwards counts against the limit.
void tst_Bounds::replayBeyondOutputLimit()
{
    QFETCH(qint64, limit);
    QFETCH(int, lineLength);
    QFETCH(bool, reads);
    ServerFixture server;
    QVERIFY(server.start());
    if (limit)
        server.probe.setOutputLimit(limit);
    const QByteArray line = lineOfLength(lineLength);
    for (int i = 0; i < 501; ++i)
        server.net.SockSend(line);
    auto sender = join(server.net);
    QVERIFY(sender);
    QCOMPARE(sender->received.size(), 7 + 500 * line.size() + 7); // count, replay, count
    QVERIFY(server.probe.historyReplay().size() > server.probe.outputLimit());

    if (reads) {
        auto newcomer = join(server.net);
        QVERIFY2(newcomer, "the newcomer was not kept");
        QVERIFY(newcomer->received.startsWith("300 3\r\n" + line));
        QCOMPARE(server.probe.SlotState(2), qint16(7));
        sender->socket.write("110 1 2 3 4 255 1\r\n");
        QTRY_VERIFY_WITH_TIMEOUT(newcomer->received.endsWith("300 3\r\n110 1 2 3 4 255 1\r\n"),
                                 WaitMs);
        return;
    }
    RawPeer silent(server.port(), SilentWindow); // never reads
    QVERIFY(silent.ok());
    QTRY_COMPARE_WITH_TIMEOUT(server.net.ConnCount(), 3, WaitMs);
    // The replay alone never ends it: nor does the check after the next line queued for it,
    // a marker that has reached the other client by the time this looks.
    QVERIFY(server.roundTrip(*sender));
    QCOMPARE(server.probe.SlotState(2), qint16(7));
    // Lines after the replay count as before: past the limit, the silent slot is ended (the
    // flood is larger than what the system buffers for a connection).
    QByteArray flood;
    while (flood.size() < 12 * 1024 * 1024)
        flood += line;
    sender->socket.write(flood);
    QTRY_COMPARE_WITH_TIMEOUT(server.probe.SlotState(2), qint16(0), WaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(server.net.ConnCount(), 2, WaitMs);
}

QTEST_GUILESS_MAIN(tst_Bounds)
#include "tst_bounds.moc"
