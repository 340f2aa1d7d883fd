// The bound on all unsent bytes of the server together: past it, the slots holding the most
// are ended as if their peers had left, while a client that reads keeps getting every line.
#include "../support/NetworkFixture.h"
#include "../support/NetworkProbe.h"
#include "../support/RawPeer.h"
#include "canvas/Canvas.h"
#include "session/Network.h"

#include <QSignalSpy>
#include <QtTest>
#include <memory>
#include <vector>

namespace {

constexpr int SilentWindow = 4096; // receive buffer of a client that never reads

QByteArray linesOf(int megabytes, int length, const char *tag)
{
    QByteArray lines;
    const QByteArray filler(length, 'b');
    for (int i = 0; lines.size() < megabytes * 1024 * 1024; ++i)
        lines += "999 " + QByteArray(tag) + QByteArray::number(i) + ' ' + filler + "\r\n";
    return lines;
}

// The received text without its count lines.
QByteArray withoutCounts(const QByteArray &received)
{
    QByteArray rest;
    for (const QByteArray &line : received.split('\n')) {
        if (!line.isEmpty() && !line.startsWith("300 "))
            rest += line + '\n';
    }
    return rest;
}

} // namespace

class tst_Budget : public QObject
{
    Q_OBJECT

private slots:
    void defaultIs256MiB();
    void silentReadersEnded_data();
    void silentReadersEnded();
    void linesGoneFromTheRingCount();
};

void tst_Budget::defaultIs256MiB()
{
    Canvas canvas;
    Network net(canvas);
    QCOMPARE(net.outputBudget(), qint64(256) * 1024 * 1024);
    net.setOutputBudget(1024);
    QCOMPARE(net.outputBudget(), qint64(1024));
}

void tst_Budget::silentReadersEnded_data()
{
    QTest::addColumn<int>("silent");
    QTest::addColumn<int>("megabytes"); // relayed, far below the per-slot limit of 8 MiB
    QTest::newRow("one silent reader") << 1 << 4;
    QTest::newRow("three silent readers") << 3 << 4;
}

void tst_Budget::silentReadersEnded()
{
    QFETCH(int, silent);
    QFETCH(int, megabytes);
    Canvas canvas;
    Network net(canvas);
    QVERIFY(startServer(net));
    net.setOutputBudget(1024 * 1024);
    QSignalSpy dropped(&net, &Network::slotDropped);
    auto sender = join(net);
    auto reader = join(net);
    QVERIFY(sender && reader);
    std::vector<std::unique_ptr<RawPeer>> crowd;
    for (int i = 0; i < silent; ++i)
        crowd.push_back(std::make_unique<RawPeer>(net.ListeningPort(), SilentWindow));
    QTRY_COMPARE_WITH_TIMEOUT(net.ConnCount(), 3 + silent, WaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(
        reader->received.endsWith("300 " + QByteArray::number(3 + silent) + "\r\n"), WaitMs);
    reader->received.clear();

    const QByteArray lines = linesOf(megabytes, 1000, "s");
    sender->socket.write(lines);
    // Every silent reader is ended, for the budget; the reader gets every line in order.
    QTRY_COMPARE_WITH_TIMEOUT(net.ConnCount(), 3, WaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(withoutCounts(reader->received), lines, WaitMs);
    QVERIFY(reader->received.endsWith("300 3\r\n") || reader->received.contains("300 3\r\n"));
    QCOMPARE(dropped.count(), silent);
    for (const QList<QVariant> &args : dropped) {
        QVERIFY(args.at(0).toInt() >= 3); // never the sender or the reader
        QCOMPARE(args.at(1).value<DropReason>(), DropReason::Budget);
    }
    QCOMPARE(NetworkProbe(net).SlotState(1), qint16(7));
    QCOMPARE(NetworkProbe(net).SlotState(2), qint16(7));
    for (auto &peer : crowd)
        QVERIFY(peer->waitForEnd());
}

// The ring's own lines cost nothing however many newcomers owe them; once they are gone from
// the ring, the newcomers that still hold them carry their weight.
void tst_Budget::linesGoneFromTheRingCount()
{
    Canvas canvas;
    Network net(canvas);
    QVERIFY(startServer(net));
    // About 12 MiB: more than the system buffers for a connection.
    const QByteArray ring = linesOf(12, 24000, "r");
    for (const QByteArray &line : ring.split('\n')) {
        if (!line.isEmpty())
            net.SockSend(line + '\n');
    }
    net.setOutputBudget(1024 * 1024);
    QSignalSpy dropped(&net, &Network::slotDropped);
    auto reader = join(net);
    QVERIFY(reader);
    std::vector<std::unique_ptr<RawPeer>> crowd;
    for (int i = 0; i < 3; ++i)
        crowd.push_back(std::make_unique<RawPeer>(net.ListeningPort(), SilentWindow));
    QTRY_COMPARE_WITH_TIMEOUT(net.ConnCount(), 5, WaitMs);
    QCOMPARE(dropped.count(), 0); // 3 x 12 MiB owed, but all of it the ring's own lines

    // The server's user draws on: the old lines leave the ring, the silent still owe them.
    QByteArray fresh;
    for (int i = 0; i < 501; ++i) {
        const QByteArray line = "110 " + QByteArray::number(i % 400) + " 1 2 3 255 1\r\n";
        fresh += line;
        net.SockSend(line);
    }
    QTRY_COMPARE_WITH_TIMEOUT(net.ConnCount(), 2, WaitMs);
    QCOMPARE(dropped.count(), 3);
    for (const QList<QVariant> &args : dropped)
        QCOMPARE(args.at(1).value<DropReason>(), DropReason::Budget);
    QCOMPARE(NetworkProbe(net).SlotState(1), qint16(7));
    QTRY_VERIFY_WITH_TIMEOUT(withoutCounts(reader->received).endsWith(fresh), WaitMs);
}

QTEST_GUILESS_MAIN(tst_Budget)
#include "tst_budget.moc"
