// The history ring: recording, wrapping at 501 entries, clearing and the replay a newcomer
// gets, alone and through a listening server.
#include "../support/NetworkFixture.h"
#include "net/HistoryRing.h"
#include "net/RelayRun.h"

#include <QRandomGenerator>
#include <QtTest>

namespace {

QByteArray numbered(int i)
{
    return "110 " + QByteArray::number(i) + " 1 2 3 255 1\r\n";
}

QByteArray numberedRun(int first, int last)
{
    QByteArray text;
    for (int i = first; i <= last; ++i)
        text += numbered(i);
    return text;
}

// The last `count` lines of a text of whole lines (all of them if it has fewer).
QByteArray lastLines(const QByteArray &text, int count)
{
    // Backwards from just before the LF of the line after; a negative start would count from
    // the end, so a start below 0 means the text's beginning.
    qsizetype at = text.size();
    for (int i = 0; i < count && at > 0; ++i)
        at = at < 2 ? 0 : text.lastIndexOf('\n', at - 2) + 1;
    return text.mid(at);
}

} // namespace

class tst_History : public QObject
{
    Q_OBJECT

private slots:
    void emptyRingReplaysNothing();
    void wrapping_data();
    void wrapping();
    void clearEmptiesEveryEntry();
    void runsBetweenReads_data();
    void runsBetweenReads();
    void runOverwritingReplayCountsRetired();
    void fewLinesNeverHoldTheirDelivery();
    void runRecordsAsOneByOne_data();
    void runRecordsAsOneByOne();
    void serverRecordsWithoutClients();
    void clientRecordsNothing();
    void newcomerGetsRingOldestFirst();
    void emptyRingSendsNothingToNewcomer();
    void replayRecordsNothing_data();
    void replayRecordsNothing();
    void replayToGoneSlotDoesNothing();

private:
    static QByteArrayList ring(const NetworkProbe &probe);
};

// Every entry of the ring, in index order, and HistPos last.
QByteArrayList tst_History::ring(const NetworkProbe &probe)
{
    QByteArrayList entries;
    for (int i = 0; i < HistoryRing::Size; ++i)
        entries << probe.History(i);
    entries << QByteArray::number(probe.HistPos());
    return entries;
}

void tst_History::emptyRingReplaysNothing()
{
    HistoryRing ring;
    QCOMPARE(ring.HistPos(), 0);
    QVERIFY(ring.replay().isEmpty());
    for (int i = 0; i < HistoryRing::Size; ++i)
        QVERIFY(ring.entry(i).isEmpty());
    QVERIFY(ring.entry(-1).isEmpty());
    QVERIFY(ring.entry(501).isEmpty());
}

void tst_History::wrapping_data()
{
    QTest::addColumn<int>("recorded");
    QTest::addColumn<int>("histPos");
    QTest::addColumn<int>("oldest"); // number of the first line replayed
    QTest::newRow("one") << 1 << 1 << 0;
    QTest::newRow("500") << 500 << 500 << 0;
    QTest::newRow("exactly 501") << 501 << 0 << 0;
    QTest::newRow("502 overwrites entry 0") << 502 << 1 << 1;
    QTest::newRow("twice round and one") << 1003 << 1 << 502;
}

void tst_History::wrapping()
{
    QFETCH(int, recorded);
    QFETCH(int, histPos);
    QFETCH(int, oldest);
    HistoryRing ring;
    for (int i = 0; i < recorded; ++i)
        ring.record(numbered(i));
    QCOMPARE(ring.HistPos(), histPos);
    QCOMPARE(ring.replay(), numberedRun(oldest, recorded - 1));
    // The newest line sits just before HistPos.
    QCOMPARE(ring.entry((histPos + HistoryRing::Size - 1) % HistoryRing::Size),
             numbered(recorded - 1));
    if (recorded >= 502)
        QCOMPARE(ring.entry(0), numbered(recorded - 1 - (recorded - 1) % 501));
}

void tst_History::runRecordsAsOneByOne_data()
{
    QTest::addColumn<int>("before");  // lines recorded before the run
    QTest::addColumn<int>("lines");   // lines in the run
    QTest::addColumn<int>("clearAt"); // the ring is cleared before this line of the run; -1 never

    QTest::newRow("empty run") << 7 << 0 << -1;
    QTest::newRow("one line") << 0 << 1 << -1;
    QTest::newRow("exactly the ring") << 3 << 501 << -1;
    QTest::newRow("one more than the ring") << 3 << 502 << -1;
    QTest::newRow("many times the ring") << 250 << 1700 << -1;
    QTest::newRow("clear first") << 40 << 10 << 0;
    QTest::newRow("clear midway") << 40 << 900 << 600;
    QTest::newRow("clear near the end") << 40 << 900 << 899;
}

void tst_History::runRecordsAsOneByOne()
{
    QFETCH(int, before);
    QFETCH(int, lines);
    QFETCH(int, clearAt);

    // The same lines, once one by one and once as one run of a delivery, with a line that is
    // not relayed (a ping) between every tenth.
    HistoryRing single;
    HistoryRing batched;
    QByteArray delivery;
    for (int i = 0; i < lines; ++i)
        delivery += (i % 10 == 9 ? "600 Ping\r\n" : "") + numbered(i);
    RelayRun run(delivery);
    for (int i = 0; i < before; ++i) {
        single.record(numbered(-1 - i));
        batched.record(numbered(-1 - i));
    }
    qsizetype at = 0;
    for (int i = 0; i < lines; ++i) {
        if (i % 10 == 9)
            at += 10; // the ping
        if (i == clearAt) {
            single.clear();
            batched.clear();
            run.forgetRecorded();
        }
        single.record(numbered(i));
        run.add(at, numbered(i).size());
        at += numbered(i).size();
    }
    batched.record(run);

    QCOMPARE(run.count(), lines);
    QCOMPARE(run.text(), QByteArray(delivery).replace("600 Ping\r\n", ""));
    QCOMPARE(batched.HistPos(), single.HistPos());
    for (int i = 0; i < HistoryRing::Size; ++i)
        QCOMPARE(batched.entry(i), single.entry(i));
    QCOMPARE(batched.replay(), single.replay());
}

void tst_History::clearEmptiesEveryEntry()
{
    HistoryRing ring;
    for (int i = 0; i < 600; ++i)
        ring.record(numbered(i));
    ring.clear();
    QCOMPARE(ring.HistPos(), 0);
    QVERIFY(ring.replay().isEmpty());
    for (int i = 0; i < HistoryRing::Size; ++i)
        QVERIFY(ring.entry(i).isEmpty());
    ring.record("100 Cls\r\n");
    QCOMPARE(ring.entry(0), QByteArray("100 Cls\r\n"));
    QCOMPARE(ring.replay(), QByteArray("100 Cls\r\n"));
}

// Runs, single lines, clears and reads in a seeded random order: the ring read at any point is
// the one that recording every line by itself gives.
void tst_History::runsBetweenReads_data()
{
    QTest::addColumn<quint32>("seed");
    for (quint32 seed : {1u, 2u, 3u, 77u, 2026u})
        QTest::newRow(qPrintable(QString::number(seed))) << seed;
}

void tst_History::runsBetweenReads()
{
    QFETCH(quint32, seed);
    QRandomGenerator random(seed);
    HistoryRing single;
    HistoryRing batched;
    int number = 0;
    for (int step = 0; step < 400; ++step) {
        const int what = random.bounded(20);
        if (what == 0) {
            single.clear();
            batched.clear();
        } else if (what < 4) {
            single.record(numbered(number));
            batched.record(numbered(number++));
        } else {
            const int lines = what < 18 ? random.bounded(1, 40) : random.bounded(300, 1200);
            QByteArray delivery;
            for (int i = 0; i < lines; ++i)
                delivery += numbered(number + i);
            RelayRun run(delivery);
            qsizetype at = 0;
            const int clearAt = random.bounded(30) == 0 ? random.bounded(lines) : -1;
            for (int i = 0; i < lines; ++i, ++number) {
                if (i == clearAt) {
                    single.clear();
                    batched.clear();
                    run.forgetRecorded();
                }
                single.record(numbered(number));
                run.add(at, numbered(number).size());
                at += numbered(number).size();
            }
            batched.record(run);
        }
        QCOMPARE(batched.HistPos(), single.HistPos());
        if (random.bounded(8) != 0)
            continue; // read only now and then, so runs pile up unread in between
        if (random.bounded(2) == 0) {
            QCOMPARE(batched.replayParts(), single.replayParts());
        } else {
            for (int i = 0; i < HistoryRing::Size; ++i)
                QCOMPARE(batched.entry(i), single.entry(i));
        }
        QCOMPARE(batched.replay(), single.replay());
    }
}

// A newcomer's replay still shares the entries that a later run overwrites: they count as
// retired until the replay lets them go.
void tst_History::runOverwritingReplayCountsRetired()
{
    HistoryRing ring;
    for (int i = 0; i < HistoryRing::Size; ++i)
        ring.record(numbered(i));
    QList<QByteArray> replay = ring.replayParts();
    QCOMPARE(ring.retiredBytes(), 0);

    const QByteArray delivery = numberedRun(1000, 1009);
    RelayRun run(delivery);
    qsizetype at = 0;
    for (int i = 1000; i < 1010; ++i) {
        run.add(at, numbered(i).size());
        at += numbered(i).size();
    }
    ring.record(run);
    QCOMPARE(ring.retiredBytes(), numberedRun(0, 9).size());
    replay.clear();
    QCOMPARE(ring.retiredBytes(), 0);
}

// A line or two of a large delivery are kept as a copy of their own, not as a share of the
// whole delivery.
void tst_History::fewLinesNeverHoldTheirDelivery()
{
    QByteArray delivery = numbered(1);
    delivery.append(QByteArray(1 << 20, 'x'));
    HistoryRing ring;
    {
        RelayRun run(delivery);
        run.add(0, numbered(1).size());
        ring.record(run);
    }
    QVERIFY(delivery.isDetached());
    QCOMPARE(ring.entry(0), numbered(1));
}

void tst_History::serverRecordsWithoutClients()
{
    Canvas canvas;
    Network net(canvas);
    NetworkProbe probe(net);
    net.setRole(Role::Server);
    net.SockSend("110 1 2 3 4 255 1\r\n");
    probe.Receive(0, "999 x\r\n"); // relayed to nobody
    QCOMPARE(probe.HistPos(), 2);
    QCOMPARE(probe.History(0), QByteArray("110 1 2 3 4 255 1\r\n"));
    QCOMPARE(probe.History(1), QByteArray("999 x\r\n"));
    net.HistoryClear();
    QCOMPARE(probe.HistPos(), 0);
    QVERIFY(probe.History(0).isEmpty());
}

void tst_History::clientRecordsNothing()
{
    Canvas canvas;
    Network net(canvas);
    NetworkProbe probe(net);
    net.setRole(Role::Client);
    net.SockSend("110 1 2 3 4 255 1\r\n");
    probe.Receive(0, "999 x\r\n");
    QCOMPARE(probe.HistPos(), 0);
    QVERIFY(probe.historyReplay().isEmpty());
}

void tst_History::newcomerGetsRingOldestFirst()
{
    ServerFixture server;
    QVERIFY(server.start());
    for (int i = 0; i < 501; ++i)
        server.net.SockSend(numbered(i));
    QCOMPARE(server.probe.HistPos(), 0);

    LoopbackClient client(server.port());
    // The count line goes out first and is recorded over entry 0, so the replay runs from
    // line 1 to 500 and ends with that count line.
    const QByteArray expected = "300 2\r\n" + numberedRun(1, 500) + "300 2\r\n";
    QTRY_VERIFY_WITH_TIMEOUT(client.received.size() >= expected.size(), WaitMs);
    QCOMPARE(client.received, expected);
    QCOMPARE(server.probe.HistPos(), 1);
    QCOMPARE(server.probe.History(0), QByteArray("300 2\r\n"));
}

void tst_History::emptyRingSendsNothingToNewcomer()
{
    ServerFixture server;
    QVERIFY(server.start(1));
    server.net.HistoryClear();
    server.probe.HistorySend(1);
    server.probe.HistorySend(7); // no such slot
    // The marker is the first thing to arrive: the empty replay sent nothing at all.
    QVERIFY(server.roundTrip(server.client(1)));
    QCOMPARE(server.client(1).received, QByteArray("999 marker\r\n"));
}

// A replay sends the ring and leaves it as it was: every entry and HistPos unchanged, and
// the next newcomer gets the same lines (behind the count line its own arrival records).
void tst_History::replayRecordsNothing_data()
{
    QTest::addColumn<int>("recorded");
    QTest::newRow("a few lines") << 3;
    QTest::newRow("ring just full") << 499; // with the count line and the marker: 501
    QTest::newRow("ring wrapped") << 700;
}

void tst_History::replayRecordsNothing()
{
    QFETCH(int, recorded);
    ServerFixture server;
    QVERIFY(server.start(1));
    for (int i = 0; i < recorded; ++i)
        server.net.SockSend(numbered(i));
    QVERIFY(server.roundTrip(server.client(1)));
    server.client(1).received.clear();
    const QByteArrayList before = ring(server.probe);
    const QByteArray replay = server.probe.historyReplay();
    QVERIFY(replay.endsWith("999 marker\r\n"));

    server.probe.HistorySend(1);
    server.probe.HistorySend(1);
    QCOMPARE(ring(server.probe), before);
    // Only the two replays reach the client, nothing recorded comes after them.
    QVERIFY(server.roundTrip(server.client(1), "999 second marker\r\n"));
    QCOMPARE(server.client(1).received, replay + replay + "999 second marker\r\n");

    auto newcomer = join(server.net);
    QVERIFY(newcomer);
    const QByteArray after =
        lastLines(replay + "999 second marker\r\n" + countLine(3), HistoryRing::Size);
    QCOMPARE(server.probe.historyReplay(), after);
    QCOMPARE(newcomer->received, countLine(3) + after);
}

void tst_History::replayToGoneSlotDoesNothing()
{
    ServerFixture server;
    QVERIFY(server.start());
    server.net.SockSend(numbered(1));
    {
        LoopbackClient leaving(server.port());
        QTRY_COMPARE_WITH_TIMEOUT(server.net.ConnCount(), 2, WaitMs);
    }
    QTRY_COMPARE_WITH_TIMEOUT(server.net.ConnCount(), 1, WaitMs);
    QCOMPARE(server.probe.SlotState(1), qint16(0));
    const QByteArrayList before = ring(server.probe);
    server.probe.HistorySend(1);
    QCOMPARE(ring(server.probe), before);
    QCOMPARE(server.probe.SlotState(1), qint16(0));
}

QTEST_GUILESS_MAIN(tst_History)
#include "tst_history.moc"
