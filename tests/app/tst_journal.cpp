// The room's journal on real server processes: a rewind to a moment before a Clear all gives
// every peer and a newcomer exactly that moment's picture, a rewind or a normal stop right
// after drawing keeps the last lines, a SIGKILL loses no more than the lines of the last
// flush, a torn or damaged tail is cut at the last whole batch wherever it ends, and the size
// bound removes the oldest segments only.
#include "../core/PictureSessions.h"
#include "../support/ModeratedServer.h"
#include "canvas/Canvas.h"
#include "protocol/MessageComposer.h"
#include "session/JournalBatch.h"
#include "session/JournalReader.h"
#include "session/JournalRecord.h"
#include "session/JournalSegments.h"
#include "session/PictureReplay.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {

QByteArray withoutCounts(const QByteArray &text)
{
    QByteArray kept;
    for (const QByteArray &line : text.split('\n')) {
        if (!line.isEmpty() && !line.startsWith("300 "))
            kept += line + '\n';
    }
    return kept;
}

// Every record of the journal folder, the oldest first, and where each segment's whole
// records end.
QList<JournalRecord> recordsIn(const QString &dir)
{
    QList<JournalRecord> records;
    for (const JournalSegments::Segment &segment : JournalSegments::list(dir)) {
        JournalSegments::read(segment.path, [&records](const JournalRecord &record) {
            records.append(record);
            return true;
        });
    }
    return records;
}

// The line records' texts, in order.
QByteArray linesIn(const QList<JournalRecord> &records)
{
    QByteArray text;
    for (const JournalRecord &record : records) {
        if (record.kind == JournalRecord::Kind::Line)
            text += record.data;
    }
    return text;
}

// The time of the journal's last line record, once the folder holds `text` as its lines'
// end; -1 when it does not within the wait.
qint64 waitForLines(const QString &dir, const QByteArray &text, int ms = WaitMs)
{
    qint64 last = -1;
    (void)QTest::qWaitFor(
        [&] {
            const QList<JournalRecord> records = recordsIn(dir);
            if (!linesIn(records).endsWith(text))
                return false;
            for (const JournalRecord &record : records) {
                if (record.kind == JournalRecord::Kind::Line)
                    last = record.timeMs;
            }
            return true;
        },
        ms);
    return last;
}

QString isoText(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs);
}

QImage pictureAt(const QString &dir, qint64 ms)
{
    Canvas canvas;
    QString why;
    if (!JournalReader::pictureAt(dir, ms, canvas, &why))
        return QImage();
    return canvas.picture();
}

} // namespace

class tst_Journal : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void rewindBringsBackAMoment_data();
    void rewindBringsBackAMoment();
    void killLosesOnlyTheLastFlush();
    void lastLinesAreKept_data();
    void lastLinesAreKept();
    void tornTailIsCut_data();
    void tornTailIsCut();
    void sizeBoundRemovesTheOldest();
    void badOptions_data();
    void badOptions();

private:
    QString m_server;
};

void tst_Journal::initTestCase()
{
    m_server = qEnvironmentVariable("QUIBBO_SERVER_BIN");
    if (m_server.isEmpty() || qEnvironmentVariable("QUIBBO_CTL_BIN").isEmpty())
        QSKIP("QUIBBO_SERVER_BIN or QUIBBO_CTL_BIN is not set");
}

void tst_Journal::rewindBringsBackAMoment_data()
{
    QTest::addColumn<QString>("replay");
    QTest::newRow("lines replay") << QStringLiteral("lines");
    QTest::newRow("picture replay") << QStringLiteral("picture");
}

// Draw, clear, draw; the rewind to the end of the first drawing brings it back for both peers
// and a newcomer, the state folder saves it, and a rewind to the end of the second drawing
// (before the first rewind) brings that back in turn.
void tst_Journal::rewindBringsBackAMoment()
{
    QFETCH(QString, replay);
    QTemporaryDir state;
    QVERIFY(state.isValid());
    const QString journal = state.filePath(QStringLiteral("journal"));
    ModeratedServer server(m_server, false);
    QVERIFY2(
        server.startModerated({QStringLiteral("--state"), state.path(), QStringLiteral("--journal"),
                               QStringLiteral("--replay"), replay}),
        server.log().constData());
    auto drawer = server.join();
    auto watcher = server.join();
    QVERIFY(drawer && watcher);

    const QByteArray first = randomSession(31, 300, 0);
    drawer->send(first);
    QCOMPARE(withoutCounts(drawer->takeUntilPong()), QByteArray());
    const qint64 firstEnds = waitForLines(journal, first);
    QVERIFY(firstEnds > 0);
    // What follows arrives strictly later than the moment rewound to.
    QVERIFY(QTest::qWaitFor([&] { return QDateTime::currentMSecsSinceEpoch() > firstEnds; }));

    const QByteArray second = Protocol::ComposeClear() + randomSession(32, 200, 0);
    drawer->send(second);
    QCOMPARE(withoutCounts(drawer->takeUntilPong()), QByteArray());
    QCOMPARE(withoutCounts(watcher->takeUntilPong()), first + second);
    const qint64 secondEnds = waitForLines(journal, first + second);
    QVERIFY(secondEnds > firstEnds);
    QVERIFY(QTest::qWaitFor([&] { return QDateTime::currentMSecsSinceEpoch() > secondEnds; }));

    const QImage before = drawnFrom(first);
    const qsizetype logged = server.log().size();
    const CtlResult rewound = server.ctl({QStringLiteral("rewind"), isoText(firstEnds)});
    QVERIFY2(rewound.status == 0, described(rewound));
    QCOMPARE(rewound.out.trimmed(),
             QDateTime::fromMSecsSinceEpoch(firstEnds, Qt::UTC).toString(Qt::ISODate).toLatin1());
    QVERIFY(server.waitForLog("the host rewound the room: the picture of " +
                                  isoText(firstEnds).toLatin1() + " is back",
                              logged));

    // Both peers get the picture as a picture replay sends it, a newcomer too.
    const QByteArray replayed = PictureReplay::compose(before);
    QCOMPARE(withoutCounts(drawer->takeUntilPong()), replayed);
    QCOMPARE(withoutCounts(watcher->takeUntilPong()), replayed);
    QByteArray welcome;
    auto newcomer = server.join(&welcome);
    QVERIFY(newcomer);
    QVERIFY(drawnFrom(welcome) == before);
    QVERIFY(drawnFrom(replayed) == before);
    const QString saved = state.filePath(QStringLiteral("picture.png"));
    QTRY_VERIFY_WITH_TIMEOUT(QImage(saved).convertToFormat(QImage::Format_RGB32) == before, WaitMs);

    // The rewind is in the journal: a later rewind to before it brings the second drawing.
    const CtlResult again = server.ctl({QStringLiteral("rewind"), isoText(secondEnds)});
    QVERIFY2(again.status == 0, described(again));
    QVERIFY(drawnFrom(withoutCounts(watcher->takeUntilPong())) == drawnFrom(second));
    QTRY_VERIFY_WITH_TIMEOUT(
        pictureAt(journal, QDateTime::currentMSecsSinceEpoch()) == drawnFrom(second), WaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(pictureAt(journal, secondEnds) == drawnFrom(second), WaitMs);

    const CtlResult early = server.ctl({QStringLiteral("rewind"), QStringLiteral("-1d")});
    QCOMPARE(early.status, 1);
    QCOMPARE(early.err, QByteArray("quibbo-ctl: cannot rewind: the journal holds nothing that "
                                   "early\n"));
}

// Lines the server has taken are on the disk within the flush interval and survive a SIGKILL
// whole; the restarted server goes on in a new segment after them.
void tst_Journal::killLosesOnlyTheLastFlush()
{
    QTemporaryDir state;
    QVERIFY(state.isValid());
    const QString journal = state.filePath(QStringLiteral("journal"));
    ServerProcess server(m_server, false);
    const QStringList options{QStringLiteral("--state"), state.path(), QStringLiteral("--journal")};
    QVERIFY2(server.start(options), server.log().constData());
    auto drawer = server.join();
    QVERIFY(drawer);
    const QByteArray drawing =
        randomSession(41, 1000, 0) + Protocol::ComposeClear() + randomSession(42, 1000, 0);
    drawer->send(drawing);
    QCOMPARE(withoutCounts(drawer->takeUntilPong()), QByteArray());
    // Taken by the server: on the disk within a second's flush, and some slack for a busy
    // machine; never the whole wait.
    QVERIFY(waitForLines(journal, drawing, 2500) > 0);
    server.stop(SIGKILL);

    QVERIFY2(server.start(options), server.log().constData());
    QVERIFY(server.waitForLog("journal in "));
    const QList<JournalRecord> records = recordsIn(journal);
    QCOMPARE(linesIn(records), drawing);
    for (const JournalRecord &record : records) {
        if (record.kind == JournalRecord::Kind::Line)
            QCOMPARE(record.peer, quint32(1));
    }
    QCOMPARE(JournalSegments::list(journal).size(), size_t(2));
    QVERIFY(pictureAt(journal, QDateTime::currentMSecsSinceEpoch()) == drawnFrom(drawing));
}

void tst_Journal::lastLinesAreKept_data()
{
    QTest::addColumn<bool>("rewind"); // a rewind to now, or a normal stop
    QTest::newRow("rewind at once") << true;
    QTest::newRow("stop at once") << false;
}

// The journal is written by a thread of its own; whatever the server took before a rewind or a
// normal stop is in it: the rewind to now brings back the whole drawing, the stopped server's
// files hold every line, without waiting for the flush interval.
void tst_Journal::lastLinesAreKept()
{
    QFETCH(bool, rewind);
    QTemporaryDir state;
    QVERIFY(state.isValid());
    const QString journal = state.filePath(QStringLiteral("journal"));
    ModeratedServer server(m_server, false);
    QVERIFY2(server.startModerated(
                 {QStringLiteral("--state"), state.path(), QStringLiteral("--journal")}),
             server.log().constData());
    auto drawer = server.join();
    QVERIFY(drawer);
    // Many batches of the writer, and a partial one at the end.
    const QByteArray drawing =
        randomSession(51, 4000, 0) + Protocol::ComposeClear() + randomSession(52, 2500, 0);
    drawer->send(drawing);
    QCOMPARE(withoutCounts(drawer->takeUntilPong()), QByteArray());
    if (rewind) {
        const CtlResult rewound = server.ctl({QStringLiteral("rewind"), QStringLiteral("-0s")});
        QVERIFY2(rewound.status == 0, described(rewound));
        QVERIFY(drawnFrom(withoutCounts(drawer->takeUntilPong())) == drawnFrom(drawing));
    } else {
        QCOMPARE(server.stop(SIGTERM), 0);
        QCOMPARE(linesIn(recordsIn(journal)), drawing);
    }
}

void tst_Journal::tornTailIsCut_data()
{
    // Where the segment is cut: from its end (the last batch's bytes), from its start, or in
    // the first batch of lines (after the picture; -1: not there).
    QTest::addColumn<int>("fromEnd");
    QTest::addColumn<int>("fromStart");
    QTest::addColumn<int>("inFirstLines");
    QTest::addColumn<bool>("flip"); // a byte changed there instead of a cut
    QTest::newRow("one byte short") << 1 << -1 << -1 << false;
    QTest::newRow("in the last line") << 3 << -1 << -1 << false;
    QTest::newRow("in the last batch's lines") << 40 << -1 << -1 << false;
    QTest::newRow("in the last batch's header") << -2 << -1 << -1 << false; // set below: 6 bytes in
    QTest::newRow("a changed byte") << 5 << -1 << -1 << true;
    QTest::newRow("in the segment header") << -1 << 9 << -1 << false;
    QTest::newRow("header alone") << -1 << JournalRecord::HeaderSize << -1 << false;
    QTest::newRow("in the first picture") << -1 << JournalRecord::HeaderSize + 30 << -1 << false;
    QTest::newRow("at a batch's end") << -1 << -1 << 0 << false;
    QTest::newRow("a damaged batch among good ones") << -1 << -1 << 20 << true;
    QTest::newRow("in a batch's checksum among good ones") << -1 << -1 << 1 << true;
}

void tst_Journal::tornTailIsCut()
{
    QFETCH(int, fromEnd);
    QFETCH(int, fromStart);
    QFETCH(int, inFirstLines);
    QFETCH(bool, flip);
    QTemporaryDir state;
    QVERIFY(state.isValid());
    const QString journal = state.filePath(QStringLiteral("journal"));
    ServerProcess server(m_server, false);
    const QStringList options{QStringLiteral("--state"), state.path(), QStringLiteral("--journal")};
    QVERIFY2(server.start(options), server.log().constData());
    auto drawer = server.join();
    QVERIFY(drawer);
    // Two batches of lines at least: the second part is sent once the first is on the disk.
    const QByteArray first = randomSession(51, 40, 0);
    drawer->send(first);
    QCOMPARE(withoutCounts(drawer->takeUntilPong()), QByteArray());
    QVERIFY(waitForLines(journal, first) > 0);
    const QByteArray second = randomSession(53, 30, 0);
    drawer->send(second);
    QCOMPARE(withoutCounts(drawer->takeUntilPong()), QByteArray());
    QCOMPARE(server.stop(SIGTERM), 0);
    const QByteArray drawing = first + second;

    // The segment's batches: where each ends and how many lines it holds.
    const std::vector<JournalSegments::Segment> segments = JournalSegments::list(journal);
    QCOMPARE(segments.size(), size_t(1));
    QFile file(segments[0].path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    const QByteArray bytes = file.readAll();
    QCOMPARE(JournalRecord::version(bytes), quint32(2));
    QList<qsizetype> ends{JournalRecord::HeaderSize};
    QList<int> lines{0};
    for (;;) {
        const QByteArrayView rest = QByteArrayView(bytes).sliced(ends.last());
        qsizetype used = 0;
        if (JournalBatch::check(rest, &used) != JournalRecord::Read::Whole)
            break;
        JournalRecord record;
        qsizetype at = JournalBatch::HeaderSize;
        qint64 time = JournalBatch::baseTime(rest.data());
        int count = 0;
        while (JournalBatch::next(rest.first(used), &at, &time, &record))
            count += record.kind == JournalRecord::Kind::Line ? 1 : 0;
        ends.append(ends.last() + used);
        lines.append(count);
    }
    QCOMPARE(ends.last(), bytes.size());
    QVERIFY(ends.size() >= 4); // the header, the picture, two batches of lines or more
    QCOMPARE(lines[1], 0);
    const qsizetype lastStart = ends[ends.size() - 2];
    if (fromEnd == -2)
        fromEnd = int(bytes.size() - lastStart - 6);
    const qsizetype at = fromStart >= 0      ? fromStart
                         : inFirstLines >= 0 ? ends[2] + inFirstLines
                                             : bytes.size() - fromEnd;
    if (flip) {
        QVERIFY(file.seek(at));
        QVERIFY(file.write(QByteArray(1, char(bytes[at] ^ 0x5a))) == 1);
    } else {
        QVERIFY(file.resize(at));
    }
    file.close();
    // Whole batches up to the cut, or up to the batch with the changed byte, are kept; nothing
    // when the header is torn.
    qsizetype kept = 0;
    int keptLines = 0;
    for (int i = 0; i < ends.size() && ends[i] <= at; ++i) {
        kept = ends[i];
        keptLines += lines[i];
    }
    if (at < JournalRecord::HeaderSize)
        kept = 0;

    QVERIFY2(server.start(options), server.log().constData());
    const QByteArray told = "journal segment " + segments[0].path.toLocal8Bit() +
                            " ended in a torn or damaged record: cut to its " +
                            QByteArray::number(kept) + " whole bytes";
    if (flip || at != kept)
        QVERIFY2(server.waitForLog(told), server.log().constData());
    QVERIFY(server.waitForLog("journal in "));
    if (kept > 0)
        QCOMPARE(QFileInfo(segments[0].path).size(), qint64(kept));
    else
        QVERIFY(!QFileInfo::exists(segments[0].path));

    // The room goes on journalling into a new segment after the whole batches.
    auto later = server.join();
    QVERIFY(later);
    const QByteArray more = randomSession(52, 5, 0);
    later->send(more);
    QCOMPARE(withoutCounts(later->takeUntilPong()), QByteArray());
    QVERIFY(waitForLines(journal, more) > 0);
    const QList<QByteArray> sent = drawing.split('\n');
    QByteArray expected;
    for (int i = 0; i < keptLines; ++i)
        expected += sent[i] + '\n';
    QCOMPARE(linesIn(recordsIn(journal)), expected + more);
}

// With a bound of 1 MB (segments of 64 KiB), a session of several megabytes leaves the newest
// segments only, contiguous, and they rebuild the final picture.
void tst_Journal::sizeBoundRemovesTheOldest()
{
    QTemporaryDir state;
    QVERIFY(state.isValid());
    const QString journal = state.filePath(QStringLiteral("journal"));
    ServerProcess server(m_server, false);
    QVERIFY2(server.start({QStringLiteral("--state"), state.path(), QStringLiteral("--journal"),
                           QStringLiteral("--journal-max-mb"), QStringLiteral("1"),
                           QStringLiteral("--rate"), QStringLiteral("0"),
                           QStringLiteral("--rate-bytes"), QStringLiteral("0")}),
             server.log().constData());
    auto drawer = server.join();
    QVERIFY(drawer);
    // Lines in one corner and few colours, so the checkpoints stay small beside the lines.
    QByteArray drawing;
    for (int part = 0; part < 10; ++part) {
        QByteArray lines;
        for (int i = part * 4000; i < (part + 1) * 4000; ++i)
            lines += Protocol::ComposeStraightLine(float(i % 40), float(i % 30), float(i % 17),
                                                   float(i % 23), quint32(i % 3) * 0x00ff00, 1);
        const std::vector<JournalSegments::Segment> before = JournalSegments::list(journal);
        drawer->send(lines);
        QCOMPARE(withoutCounts(drawer->takeUntilPong()), QByteArray());
        drawing += lines;
        // More than a segment's worth: the next segment begins (at most four a second).
        QVERIFY(QTest::qWaitFor([&] {
            const std::vector<JournalSegments::Segment> now = JournalSegments::list(journal);
            return !now.empty() && now.back().number > before.back().number;
        }));
    }
    QVERIFY(waitForLines(journal, drawing.right(2000)) > 0);

    const std::vector<JournalSegments::Segment> segments = JournalSegments::list(journal);
    QVERIFY(segments.size() > 2);
    qint64 total = 0;
    for (size_t i = 0; i + 1 < segments.size(); ++i) {
        QCOMPARE(segments[i + 1].number, segments[i].number + 1);
        total += segments[i].size;
    }
    QVERIFY2(total <= 1024 * 1024, QByteArray::number(total).constData());
    // Removed oldest first: the log names the removed ones in order, all before the kept.
    const QRegularExpression removed(QStringLiteral("removed the oldest segment .*/(\\d+)\\.qbj"));
    quint64 previous = 0;
    int removals = 0;
    for (const QRegularExpressionMatch &match :
         removed.globalMatch(QString::fromUtf8(server.log()))) {
        const quint64 number = match.captured(1).toULongLong();
        QVERIFY(number > previous && number < segments.front().number);
        previous = number;
        ++removals;
    }
    QCOMPARE(quint64(removals), segments.front().number - 1);
    QVERIFY(removals > 0);
    // What is left stands alone: it rebuilds the room's picture.
    QVERIFY(pictureAt(journal, QDateTime::currentMSecsSinceEpoch()) == drawnFrom(drawing));
}

void tst_Journal::badOptions_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("told");
    QTest::newRow("journal without state")
        << QStringList{QStringLiteral("--journal")} << QByteArray("--journal needs --state");
    QTest::newRow("bound without journal")
        << QStringList{QStringLiteral("--journal-max-mb"), QStringLiteral("5")}
        << QByteArray("--journal-max-mb needs --journal");
    QTest::newRow("bound of 0") << QStringList{QStringLiteral("--state"), QStringLiteral("/tmp"),
                                               QStringLiteral("--journal"),
                                               QStringLiteral("--journal-max-mb"),
                                               QStringLiteral("0")}
                                << QByteArray("invalid --journal-max-mb '0'");
}

void tst_Journal::badOptions()
{
    QFETCH(QStringList, options);
    QFETCH(QByteArray, told);
    QProcess process;
    process.setProcessEnvironment(headlessEnvironment());
    process.start(m_server, options);
    QVERIFY(process.waitForFinished(StartMs));
    QCOMPARE(process.exitCode(), 2);
    QVERIFY2(process.readAllStandardError().contains(told), told.constData());
}

QTEST_GUILESS_MAIN(tst_Journal)
#include "tst_journal.moc"
