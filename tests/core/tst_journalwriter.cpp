// The journal's writer thread, driven as the room drives it: every line handed over before a
// normal stop or a sync is in the files, in order, with its peer and a checksum that reads
// back, and the pictures written beside them rebuild the canvas; a delivery's run of lines is
// cut into records without the keep-alive's answers; a segment that cannot be
// created is told once, tried again and the journal goes on whole after it; a picture after a
// flood of lines is stored undeflated; a journal of the first layout goes on in a segment of the
// present one.
#include "canvas/Canvas.h"
#include "session/Journal.h"
#include "session/JournalReader.h"
#include "session/JournalRecord.h"
#include "session/JournalSegments.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <memory>

namespace {

constexpr int WaitMs = 20000;

// Every record of the folder, the oldest segment first.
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

struct Fed
{
    QByteArray text;      // the lines, in order
    QList<quint32> peers; // each line's peer
};

// `count` strokes from three peers, each drawn on the canvas as the room draws it after
// handing it to the journal; flush() every `flushEvery` lines, as the timer does.
Fed feed(Journal &journal, Canvas &canvas, int count, int flushEvery, int seed)
{
    Fed fed;
    for (int i = 0; i < count; ++i) {
        const int slot = 1 + (i + seed) % 3;
        const QByteArray line = QByteArray("110 ") + QByteArray::number((i * 7 + seed) % 400) +
                                ' ' + QByteArray::number((i * 13) % 300) + ' ' +
                                QByteArray::number((i * 11 + 50) % 400) + ' ' +
                                QByteArray::number((i * 5 + seed) % 300) + ' ' +
                                QByteArray::number((i * 2654435761u + seed) % 0xffffff) + " " +
                                QByteArray::number(1 + 2 * (i % 3)) + "\r\n";
        journal.line(slot, line, journal.now());
        JournalRecord record;
        record.data = line;
        JournalReader::apply(record, canvas);
        fed.text += line;
        fed.peers.append(quint32(100 + slot));
        if (flushEvery > 0 && (i + 1) % flushEvery == 0)
            journal.flush();
    }
    return fed;
}

// Whether the PNG's first deflate block is stored rather than coded.
bool storedPng(const QByteArray &png)
{
    const qsizetype idat = png.indexOf("IDAT");
    // The chunk's type, the zlib header's two bytes, then the block's header bits.
    return idat > 0 && png.size() > idat + 6 && (quint8(png[idat + 6]) & 0x06) == 0;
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

class tst_JournalWriter : public QObject
{
    Q_OBJECT

private slots:
    void acceptedLinesAreWritten_data();
    void acceptedLinesAreWritten();
    void runsAreCutIntoRecords_data();
    void runsAreCutIntoRecords();
    void failedSegmentIsTriedAgain();
    void versionOneJournalGoesOn();
};

void tst_JournalWriter::acceptedLinesAreWritten_data()
{
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("flushEvery");
    QTest::addColumn<bool>("stop"); // a normal stop, or a sync as a rewind makes

    QTest::newRow("a few lines, stopped at once") << 5 << 0 << true;
    QTest::newRow("batches and a checkpoint, stopped") << 30000 << 1000 << true;
    QTest::newRow("a few lines, synced") << 5 << 0 << false;
    QTest::newRow("batches and a checkpoint, synced") << 30000 << 1000 << false;
    QTest::newRow("one partial batch after many, synced") << 30001 << 30000 << false;
    // Handed over in batches only: the checkpoint after them follows a flood's 7 MB of lines.
    QTest::newRow("a flood, then a checkpoint, synced") << 200000 << 0 << false;
}

void tst_JournalWriter::acceptedLinesAreWritten()
{
    QFETCH(int, lines);
    QFETCH(int, flushEvery);
    QFETCH(bool, stop);
    QTemporaryDir state;
    QVERIFY(state.isValid());
    const QString dir = state.filePath(QStringLiteral("journal"));
    Canvas canvas;
    auto journal = std::make_unique<Journal>(dir, qint64(64) * 1024 * 1024, canvas);
    QString error;
    QVERIFY2(journal->start(&error), qPrintable(error));
    for (int slot = 1; slot <= 3; ++slot)
        journal->setPeer(slot, quint32(100 + slot));
    Fed fed = feed(*journal, canvas, lines, flushEvery, lines);
    if (lines >= Journal::CheckpointLines) {
        // A checkpoint, as the timer takes it once the spacing has passed, and lines after it.
        QVERIFY(QTest::qWaitFor(
            [&] {
                journal->flush();
                int pictures = 0;
                for (const JournalRecord &record : recordsIn(dir))
                    pictures += record.kind == JournalRecord::Kind::Checkpoint;
                return journal->sync() && pictures > 1;
            },
            WaitMs));
        const Fed more = feed(*journal, canvas, lines / 2 + 7, flushEvery, lines + 1);
        fed.text += more.text;
        fed.peers += more.peers;
    }
    // Pictures as undo-clear puts back, then a few lines more: the last batch is a partial
    // one, and PNGs of the picture, the writer's slowest work, lie before it in its queue.
    constexpr int Pictures = 8;
    for (int i = 0; i < Pictures; ++i)
        journal->pictureReplaced();
    const qsizetype linesBeforePicture = fed.peers.size();
    const Fed last = feed(*journal, canvas, 3, 0, lines + 2);
    fed.text += last.text;
    fed.peers += last.peers;
    const QImage drawn = canvas.picture();
    if (stop)
        journal.reset();
    else
        QVERIFY(journal->sync());

    const QList<JournalRecord> records = recordsIn(dir);
    QVERIFY(!records.isEmpty());
    QCOMPARE(records.first().kind, JournalRecord::Kind::Checkpoint);
    QByteArray text;
    QList<quint32> peers;
    qint64 time = 0;
    QList<qsizetype> pictureAfter; // how many lines come before each picture record
    qint64 lineBytes = 0;          // since the picture before
    int stored = 0;
    for (const JournalRecord &record : records) {
        QVERIFY(record.timeMs >= time);
        time = record.timeMs;
        if (record.kind == JournalRecord::Kind::Line) {
            text += record.data;
            peers.append(record.peer);
            lineBytes += record.data.size() + 4;
            continue;
        }
        if (record.kind == JournalRecord::Kind::Picture)
            pictureAfter.append(peers.size());
        // A picture after a flood is stored, one after fewer lines deflated (with a margin
        // for the batches' own bytes around the threshold).
        const qint64 threshold =
            qint64(JournalWriter::StoredPictureRatio) * Canvas::Width * Canvas::Height * 3;
        if (lineBytes > threshold * 11 / 10)
            QVERIFY(storedPng(record.data));
        else if (lineBytes < threshold * 9 / 10)
            QVERIFY(!storedPng(record.data));
        stored += storedPng(record.data) ? 1 : 0;
        lineBytes = 0;
    }
    QCOMPARE(stored > 0, lines >= 200000);
    QCOMPARE(text, fed.text);
    QCOMPARE(peers, fed.peers);
    QCOMPARE(pictureAfter, QList<qsizetype>(Pictures, linesBeforePicture));
    QCOMPARE(pictureAt(dir, QDateTime::currentMSecsSinceEpoch() + 1000), drawn);
}

void tst_JournalWriter::runsAreCutIntoRecords_data()
{
    QTest::addColumn<int>("runs");
    QTest::addColumn<int>("linesPerRun");
    QTest::addColumn<int>("pongEvery"); // every n-th line is a keep-alive's answer; 0: none

    QTest::newRow("one line") << 1 << 1 << 0;
    QTest::newRow("a delivery of many lines") << 1 << 300 << 0;
    QTest::newRow("answers among the lines") << 20 << 50 << 7;
    QTest::newRow("a run of answers alone") << 3 << 4 << 1;
    // Larger than a batch of runs, and cut into many batches of records.
    QTest::newRow("one run of 10,000 lines") << 1 << 10000 << 0;
    QTest::newRow("many runs across batches") << 400 << 300 << 101;
}

// The room hands over each delivery's relayed lines as one run: the writer keeps every line
// but the keep-alive's answers, in order, each with the run's peer and time.
void tst_JournalWriter::runsAreCutIntoRecords()
{
    QFETCH(int, runs);
    QFETCH(int, linesPerRun);
    QFETCH(int, pongEvery);
    QTemporaryDir state;
    QVERIFY(state.isValid());
    const QString dir = state.filePath(QStringLiteral("journal"));
    Canvas canvas;
    Journal journal(dir, qint64(64) * 1024 * 1024, canvas);
    QString error;
    QVERIFY2(journal.start(&error), qPrintable(error));
    for (int slot = 1; slot <= 3; ++slot)
        journal.setPeer(slot, quint32(100 + slot));
    QByteArray kept;
    QList<quint32> peers;
    int n = 0;
    for (int r = 0; r < runs; ++r) {
        const int slot = 1 + r % 3;
        QByteArray run;
        qint64 history = 0;
        for (int i = 0; i < linesPerRun; ++i, ++n) {
            QByteArray line;
            if (pongEvery > 0 && n % pongEvery == 0) {
                line = "610 Pong\r\n";
            } else {
                line = "110 " + QByteArray::number(n % 400) + ' ' + QByteArray::number(n % 300) +
                       " 9 9 " + QByteArray::number(n) + " 1\r\n";
                kept += line;
                peers.append(quint32(100 + slot));
                ++history;
            }
            run += line;
        }
        journal.lines(slot, run, history, journal.now());
    }
    QVERIFY(journal.sync());

    QByteArray text;
    QList<quint32> written;
    for (const JournalRecord &record : recordsIn(dir)) {
        if (record.kind != JournalRecord::Kind::Line)
            continue;
        text += record.data;
        written.append(record.peer);
    }
    QCOMPARE(written.size(), peers.size());
    QCOMPARE(text, kept);
    QCOMPARE(written, peers);
}

void tst_JournalWriter::failedSegmentIsTriedAgain()
{
    QTemporaryDir state;
    QVERIFY(state.isValid());
    const QString dir = state.filePath(QStringLiteral("journal"));
    Canvas canvas;
    // The smallest segments: 64 KiB.
    Journal journal(dir, 1024 * 1024, canvas);
    QSignalSpy failed(&journal, &Journal::failed);
    QSignalSpy resumed(&journal, &Journal::resumed);
    QString error;
    QVERIFY2(journal.start(&error), qPrintable(error));
    QCOMPARE(journal.segmentBytes(), qint64(64 * 1024));
    // The next segment's name is taken by something that is no segment.
    const QString blocked = dir + QLatin1Char('/') + JournalSegments::name(2);
    QVERIFY(QDir().mkdir(blocked));
    Fed before = feed(journal, canvas, 3000, 0, 1); // about 100 KB: the first segment is full
    QVERIFY(journal.sync());
    QVERIFY(QTest::qWaitFor(
        [&] {
            journal.flush(); // as the timer does: the next segment once the spacing has passed
            return !failed.isEmpty();
        },
        WaitMs));
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed.first().at(0).value<JournalFault>(), JournalFault::CreateSegment);
    QCOMPARE(failed.first().at(1).toString(), blocked);
    QCOMPARE(failed.first().at(2).toInt(), EEXIST);

    // Lines while no segment is open are lost; the next try opens one and goes on whole.
    const Fed lost = feed(journal, canvas, 10, 0, 2);
    QVERIFY(journal.sync());
    QVERIFY(QTest::qWaitFor(
        [&] {
            journal.flush();
            return !resumed.isEmpty();
        },
        WaitMs));
    QCOMPARE(failed.size(), 1); // told once
    const Fed after = feed(journal, canvas, 50, 0, 3);
    QVERIFY(journal.sync());

    const std::vector<JournalSegments::Segment> segments = JournalSegments::list(dir);
    QCOMPARE(segments.size(), size_t(2));
    QCOMPARE(segments[0].number, quint64(1));
    QCOMPARE(segments[1].number, quint64(3));
    QByteArray text;
    for (const JournalRecord &record : recordsIn(dir)) {
        if (record.kind == JournalRecord::Kind::Line)
            text += record.data;
    }
    // A slow machine may have tried again before the lost lines came: then none are lost.
    QVERIFY(text.startsWith(before.text) && text.endsWith(after.text));
    const QByteArray middle =
        text.mid(before.text.size(), text.size() - before.text.size() - after.text.size());
    QVERIFY(middle.isEmpty() || middle == lost.text);
    QCOMPARE(resumed.first().at(0).toLongLong(),
             middle.isEmpty() ? qint64(lost.peers.size()) : qint64(0));
    QCOMPARE(pictureAt(dir, QDateTime::currentMSecsSinceEpoch() + 1000), canvas.picture());
}

// A journal folder of the first layout, as an earlier server left it: the journal goes on in a
// segment of the present layout after it, and both read back as one history.
void tst_JournalWriter::versionOneJournalGoesOn()
{
    QTemporaryDir state;
    QVERIFY(state.isValid());
    const QString dir = state.filePath(QStringLiteral("journal"));
    QVERIFY(QDir().mkpath(dir));
    for (quint64 number = 1; number <= 2; ++number)
        QVERIFY(QFile::copy(QStringLiteral(QUIBBO_TEST_DATA "/journal-v1/") +
                                JournalSegments::name(number),
                            dir + QLatin1Char('/') + JournalSegments::name(number)));
    const QList<JournalRecord> old = recordsIn(dir);
    QCOMPARE(old.size(), 32 + 16);
    const qint64 oldEnd = old.last().timeMs;
    // The room starts with the picture the old journal ends with, as the state folder keeps it.
    Canvas canvas;
    QString why;
    QVERIFY2(JournalReader::pictureAt(dir, oldEnd, canvas, &why), qPrintable(why));
    const QImage oldPicture = canvas.picture();
    {
        Journal journal(dir, qint64(64) * 1024 * 1024, canvas);
        QString error;
        QVERIFY2(journal.start(&error), qPrintable(error));
        journal.setPeer(1, 7);
        feed(journal, canvas, 200, 50, 5);
        QVERIFY(journal.sync());
    }
    const std::vector<JournalSegments::Segment> segments = JournalSegments::list(dir);
    QCOMPARE(segments.size(), size_t(3));
    QFile newest(segments[2].path);
    QVERIFY(newest.open(QIODevice::ReadOnly));
    QCOMPARE(JournalRecord::version(newest.read(JournalRecord::HeaderSize)), quint32(2));
    const QList<JournalRecord> records = recordsIn(dir);
    QCOMPARE(records.size(), old.size() + 1 + 200);
    for (int i = 0; i < old.size(); ++i)
        QCOMPARE(records[i].data, old[i].data);
    QVERIFY(records[old.size()].timeMs >= oldEnd);
    QCOMPARE(pictureAt(dir, oldEnd), oldPicture);
    QCOMPARE(pictureAt(dir, QDateTime::currentMSecsSinceEpoch() + 1000), canvas.picture());
}

QTEST_GUILESS_MAIN(tst_JournalWriter)
#include "tst_journalwriter.moc"
