// A newcomer's replay shares the ring's own lines: many newcomers cost no copy each, a line
// gone from the ring stays counted while a replay still holds it, and every newcomer still
// gets exactly the replay.
#include "../support/NetworkFixture.h"
#include "../support/NetworkProbe.h"
#include "../support/ProcessFigures.h"
#include "../support/RawPeer.h"
#include "canvas/Canvas.h"
#include "net/HistoryRing.h"
#include "session/Network.h"

#include <QCoreApplication>
#include <QSet>
#include <QtTest>
#include <memory>
#include <vector>

namespace {

QByteArray lineNumber(int n, int length = 40)
{
    QByteArray line = "999 " + QByteArray::number(n) + ' ';
    return line + QByteArray(std::max(0, length - int(line.size()) - 2), 'p') + "\r\n";
}

} // namespace

class tst_SharedReplay : public QObject
{
    Q_OBJECT

private slots:
    void partsShareTheRing_data();
    void partsShareTheRing();
    void manyNewcomersOneCopy();
};

void tst_SharedReplay::partsShareTheRing_data()
{
    QTest::addColumn<int>("recorded");
    QTest::newRow("part of the ring") << 10;
    QTest::newRow("ring just full") << HistoryRing::Size;
    QTest::newRow("ring wrapped") << HistoryRing::Size + 123;
}

void tst_SharedReplay::partsShareTheRing()
{
    QFETCH(int, recorded);
    HistoryRing ring;
    for (int i = 0; i < recorded; ++i)
        ring.record(lineNumber(i));
    QList<QByteArray> parts = ring.replayParts();
    QCOMPARE(parts.size(), std::min(recorded, HistoryRing::Size));
    QCOMPARE(parts.join(), ring.replay());
    // Every part is an entry of the ring itself, and a second newcomer gets the same ones.
    QSet<const char *> entries;
    for (int i = 0; i < HistoryRing::Size; ++i)
        entries.insert(ring.entry(i).constData());
    {
        const QList<QByteArray> again = ring.replayParts();
        for (qsizetype i = 0; i < parts.size(); ++i) {
            QVERIFY(entries.contains(parts[i].constData()));
            QCOMPARE(again[i].constData(), parts[i].constData());
        }
    }
    // The joined replay is built once per state of the ring.
    QCOMPARE(ring.replay().constData(), ring.replay().constData());

    // A line overwritten while a replay holds it is counted until the replay lets it go.
    QCOMPARE(ring.retiredBytes(), qint64(0));
    const qint64 oldestSize = parts.first().size();
    ring.record(lineNumber(-1));
    const bool overwritten = recorded >= HistoryRing::Size;
    QCOMPARE(ring.retiredBytes(), overwritten ? oldestSize : qint64(0));
    QCOMPARE(ring.replayParts().last(), lineNumber(-1));
    ring.clear();
    qint64 total = 0;
    for (const QByteArray &part : parts)
        total += part.size();
    QCOMPARE(ring.retiredBytes(), total); // the lines the replay still holds, nothing else
    parts.clear();                        // every replay has gone out
    QCOMPARE(ring.retiredBytes(), qint64(0));
}

void tst_SharedReplay::manyNewcomersOneCopy()
{
    Canvas canvas;
    Network net(canvas);
    QVERIFY(startServer(net));
    // About 4 MB of ring, owed to every newcomer.
    for (int i = 0; i < 200; ++i)
        net.SockSend(lineNumber(i, 20000));
    const qint64 replaySize = NetworkProbe(net).historyReplay().size();
    const qint64 pid = QCoreApplication::applicationPid();
    const qint64 before = ProcessFigures::statusKb(pid, "VmRSS:");

    const int silent = 40;
    std::vector<std::unique_ptr<RawPeer>> crowd;
    for (int i = 0; i < silent; ++i) {
        crowd.push_back(std::make_unique<RawPeer>(net.ListeningPort(), 4096)); // never reads
        QVERIFY(crowd.back()->ok());
    }
    QTRY_COMPARE_WITH_TIMEOUT(net.ConnCount(), silent + 1, WaitMs);
    const qint64 growthKb = ProcessFigures::statusKb(pid, "VmRSS:") - before;
    qInfo("%d newcomers owed %.1f MB each: RSS grew %.1f MB", silent, replaySize / 1e6,
          growthKb / 1024.0);
    // A copy each would be silent x replaySize (160 MB); shared, it is next to nothing.
    QVERIFY2(growthKb * 1024 < replaySize * silent / 8, qPrintable(QString::number(growthKb)));
    for (int i = 1; i <= silent; ++i)
        QCOMPARE(NetworkProbe(net).SlotState(i), qint16(7));

    // A newcomer that reads gets exactly its count and the replay, which ends with it.
    auto reader = std::make_unique<LoopbackClient>(net.ListeningPort());
    const QByteArray count = "300 " + QByteArray::number(silent + 2) + "\r\n";
    QTRY_VERIFY_WITH_TIMEOUT(reader->received.size() >= count.size() + replaySize + count.size(),
                             WaitMs);
    QCOMPARE(reader->received, count + NetworkProbe(net).historyReplay());
    QVERIFY(NetworkProbe(net).historyReplay().endsWith(count));
}

QTEST_GUILESS_MAIN(tst_SharedReplay)
#include "tst_sharedreplay.moc"
