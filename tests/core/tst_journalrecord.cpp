// The journal's layout: the checksum's known values (hardware and table paths give the same), a
// batch read back field for field, every kind of damage refused rather than read, and segments
// of the first layout, as its server wrote them, still read and cut at their whole records.
#include "canvas/Canvas.h"
#include "session/Crc32c.h"
#include "session/JournalBatch.h"
#include "session/JournalReader.h"
#include "session/JournalRecord.h"
#include "session/JournalSegments.h"
#include "session/MomentText.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

class tst_JournalRecord : public QObject
{
    Q_OBJECT

private slots:
    void checksumKnownValues_data();
    void checksumKnownValues();
    void checksumOfLongRuns_data();
    void checksumOfLongRuns();
    void batchReadsBack();
    void damageIsRefused_data();
    void damageIsRefused();
    void versionOneReads();
    void versionOneTailIsCut_data();
    void versionOneTailIsCut();
    void moments_data();
    void moments();
};

void tst_JournalRecord::checksumKnownValues_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<quint32>("crc");
    QTest::newRow("empty") << QByteArray() << quint32(0);
    QTest::newRow("check string") << QByteArray("123456789") << quint32(0xE3069283);
    QTest::newRow("32 zero bytes") << QByteArray(32, '\0') << quint32(0x8A9136AA);
    QTest::newRow("32 bytes of ones") << QByteArray(32, '\xff') << quint32(0x62A8AB43);
}

void tst_JournalRecord::checksumKnownValues()
{
    QFETCH(QByteArray, data);
    QFETCH(quint32, crc);
    QCOMPARE(Crc32c::of(data.constData(), data.size()), crc);
    QCOMPARE(Crc32c::portable(data.constData(), data.size()), crc);
    // Every length and alignment: the eight-byte steps and the rest agree with one another.
    const QByteArray text = QByteArray("The quick brown fox jumps over the lazy dog") + data;
    for (qsizetype from = 0; from < 9; ++from) {
        for (qsizetype length = 0; from + length <= text.size(); length += 3)
            QCOMPARE(Crc32c::of(text.constData() + from, length),
                     Crc32c::portable(text.constData() + from, length));
    }
}

void tst_JournalRecord::checksumOfLongRuns_data()
{
    // Long runs are taken in three lanes of 4 KiB at once and joined: around every edge of
    // that, the result is the same as byte by byte.
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("offset");
    QTest::newRow("one short of three lanes") << 3 * 4096 - 1 << 0;
    QTest::newRow("three lanes") << 3 * 4096 << 0;
    QTest::newRow("three lanes and a byte, unaligned") << 3 * 4096 + 1 << 3;
    QTest::newRow("six lanes and seven bytes") << 6 * 4096 + 7 << 1;
    QTest::newRow("a batch") << 64 * 1024 + 57 << 5;
    QTest::newRow("a picture") << 391325 << 0;
}

void tst_JournalRecord::checksumOfLongRuns()
{
    QFETCH(int, length);
    QFETCH(int, offset);
    QRandomGenerator random{quint32(length)};
    QByteArray bytes(offset + length, Qt::Uninitialized);
    for (char &byte : bytes)
        byte = char(random.bounded(256));
    const char *data = bytes.constData() + offset;
    QCOMPARE(Crc32c::of(data, length), Crc32c::portable(data, length));
    // Zeros too: the joining tables carry a checksum past zero bytes.
    const QByteArray zeros(length, '\0');
    QCOMPARE(Crc32c::of(zeros.constData(), length), Crc32c::portable(zeros.constData(), length));
}

namespace {

// A batch of the records' bytes as they are given, sealed as the writer seals one.
QByteArray batchOf(const QByteArray &records, qint64 baseMs)
{
    QByteArray batch(JournalBatch::HeaderSize, '\0');
    batch += records;
    JournalBatch::seal(batch.data(), records.size(), baseMs);
    return batch;
}

QByteArray recordOf(JournalRecord::Kind kind, quint64 step, quint32 peer, const QByteArray &data)
{
    QByteArray record(JournalBatch::MaxRecordOverhead + data.size(), '\0');
    record.truncate(JournalBatch::place(record.data(), kind, step, peer, data));
    return record;
}

// The lines the segments in the test data hold, as a script fed them to a server of the first
// layout: `first` up to `last`, each ending in CR LF.
QByteArray scriptLines(int first, int last)
{
    QByteArray text;
    for (qint64 i = first; i < last; ++i) {
        text += "110 " + QByteArray::number(i * 7 % 400) + ' ' + QByteArray::number(i * 13 % 300) +
                ' ' + QByteArray::number((i * 11 + 50) % 400) + ' ' +
                QByteArray::number(i * 5 % 300) + ' ' +
                QByteArray::number(i * 2654435761LL % 0xffffff) + ' ' +
                QByteArray::number(1 + 2 * (i % 3)) + "\r\n";
    }
    return text;
}

QString versionOneSegment(int number)
{
    return QStringLiteral(QUIBBO_TEST_DATA "/journal-v1/") + JournalSegments::name(quint64(number));
}

QList<JournalRecord> recordsOf(const QString &path, JournalSegments::Scan *scan = nullptr)
{
    QList<JournalRecord> records;
    const JournalSegments::Scan read =
        JournalSegments::read(path, [&records](const JournalRecord &record) {
            records.append(record);
            return true;
        });
    if (scan)
        *scan = read;
    return records;
}

} // namespace

void tst_JournalRecord::batchReadsBack()
{
    QByteArray bytes = JournalRecord::header();
    QCOMPARE(bytes.size(), JournalRecord::HeaderSize);
    QCOMPARE(JournalRecord::version(bytes), quint32(2));
    const qint64 time = 1765645200123; // after 2038 in seconds' terms too
    const QByteArray records = recordOf(JournalRecord::Kind::Line, 0, 77, "110 1 2 3 4 5 1\r\n") +
                               recordOf(JournalRecord::Kind::Line, 300, 1u << 31, "100 Cls\r\n") +
                               recordOf(JournalRecord::Kind::Picture, 1, 0, QByteArray(1000, 'p'));
    // A line's record: the kind, a step, a peer and a size of a byte each, then the line.
    QCOMPARE(records.size(), (4 + 17) + (1 + 2 + 5 + 1 + 9) + (1 + 1 + 1 + 2 + 1000));
    bytes += batchOf(records, time);
    QCOMPARE(JournalBatch::firstTime(QByteArrayView(bytes).sliced(JournalRecord::HeaderSize)),
             time);

    const QByteArrayView rest = QByteArrayView(bytes).sliced(JournalRecord::HeaderSize);
    qsizetype used = 0;
    QCOMPARE(JournalBatch::check(rest, &used), JournalRecord::Read::Whole);
    QCOMPARE(used, rest.size());
    JournalRecord record;
    qsizetype at = JournalBatch::HeaderSize;
    qint64 now = JournalBatch::baseTime(rest.data());
    QVERIFY(JournalBatch::next(rest, &at, &now, &record));
    QCOMPARE(record.kind, JournalRecord::Kind::Line);
    QCOMPARE(record.timeMs, time);
    QCOMPARE(record.peer, quint32(77));
    QCOMPARE(record.data, QByteArray("110 1 2 3 4 5 1\r\n"));
    QVERIFY(JournalBatch::next(rest, &at, &now, &record));
    QCOMPARE(record.timeMs, time + 300);
    QCOMPARE(record.peer, quint32(1u << 31));
    QCOMPARE(record.data, QByteArray("100 Cls\r\n"));
    QVERIFY(JournalBatch::next(rest, &at, &now, &record));
    QCOMPARE(record.kind, JournalRecord::Kind::Picture);
    QCOMPARE(record.timeMs, time + 301);
    QCOMPARE(record.data, QByteArray(1000, 'p'));
    QVERIFY(!JournalBatch::next(rest, &at, &now, &record));
    // Every shorter piece, a cut inside the batch's header included, is short, never read.
    for (qsizetype cut = 0; cut < rest.size(); ++cut)
        QCOMPARE(JournalBatch::check(rest.first(cut), &used), JournalRecord::Read::Short);
}

void tst_JournalRecord::damageIsRefused_data()
{
    QTest::addColumn<QByteArray>("records"); // sealed as a batch of them
    QTest::addColumn<int>("at");             // a byte of the sealed batch changed (-1: none)
    QTest::addColumn<char>("value");         // its new value
    const QByteArray line = recordOf(JournalRecord::Kind::Line, 2, 9, "100 Cls\r\n12345");
    const QByteArray two = line + line;
    // Damage after sealing: the checksum no longer fits.
    QTest::newRow("checksum") << two << 1 << char(0x11);
    QTest::newRow("size grown") << two << 4 << char(two.size() + 1);
    QTest::newRow("size shrunk") << two << 4 << char(two.size() - 1);
    QTest::newRow("size beyond any batch") << two << 7 << char(0x40);
    QTest::newRow("base time") << two << 9 << char(0x55);
    QTest::newRow("kind") << two << 16 << char(3);
    QTest::newRow("step") << two << 17 << char(7);
    QTest::newRow("peer") << two << 18 << char(0x02);
    QTest::newRow("data") << two << 25 << char('X');
    QTest::newRow("the second record's data") << two << 16 + line.size() + 6 << char('X');
    // Records that are wrong under a checksum that fits: what another writer may have made.
    QTest::newRow("no records") << QByteArray() << -1 << char(0);
    QTest::newRow("unknown kind") << QByteArray("\x09\x00\x01\x03"
                                                "abc",
                                                7)
                                  << -1 << char(0);
    QTest::newRow("kind zero") << QByteArray("\x00\x00\x01\x03"
                                             "abc",
                                             7)
                               << -1 << char(0);
    QTest::newRow("data past the batch") << QByteArray("\x01\x00\x01\x05"
                                                       "abc",
                                                       7)
                                         << -1 << char(0);
    QTest::newRow("a record cut after its kind") << line + QByteArray(1, '\x01') << -1 << char(0);
    QTest::newRow("a step that never ends") << QByteArray("\x01\xff\xff\xff", 4) << -1 << char(0);
    QTest::newRow("a step past the largest time")
        << QByteArray("\x01\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01\x00\x00", 13) << -1 << char(0);
    QTest::newRow("a peer past 32 bits")
        << QByteArray("\x01\x00\xff\xff\xff\xff\x1f\x00", 8) << -1 << char(0);
    QTest::newRow("a line longer than a line may be")
        << QByteArray("\x01\x00\x01\x81\x80\x02", 6) + QByteArray(32769, 'x') << -1 << char(0);
}

void tst_JournalRecord::damageIsRefused()
{
    QFETCH(QByteArray, records);
    QFETCH(int, at);
    QFETCH(char, value);
    QByteArray bytes = batchOf(records, 1765645200123);
    if (at >= 0) {
        QVERIFY(bytes[at] != value);
        bytes[at] = value;
    }
    bytes += QByteArray(1 << 16, 'x'); // room for a size that grew
    qsizetype used = 0;
    QCOMPARE(JournalBatch::check(bytes, &used), JournalRecord::Read::Damaged);
}

// Segments of the first layout, written by the server of that version: every record reads
// back, the picture of any moment is rebuilt from them.
void tst_JournalRecord::versionOneReads()
{
    JournalSegments::Scan scan;
    const QList<JournalRecord> first = recordsOf(versionOneSegment(1), &scan);
    QVERIFY(scan.readable);
    QCOMPARE(scan.wholeBytes, scan.fileBytes);
    const QList<JournalRecord> second = recordsOf(versionOneSegment(2), &scan);
    QCOMPARE(scan.wholeBytes, scan.fileBytes);
    QCOMPARE(first.size(), 1 + 20 + 1 + 10);
    QCOMPARE(second.size(), 1 + 15);
    QCOMPARE(JournalSegments::firstTime(versionOneSegment(1)), first.first().timeMs);
    QCOMPARE(JournalSegments::firstTime(versionOneSegment(2)), second.first().timeMs);
    QByteArray text;
    QList<quint32> peers;
    qint64 time = 0;
    for (const JournalRecord &record : first + second) {
        QVERIFY(record.timeMs >= time);
        time = record.timeMs;
        if (record.kind == JournalRecord::Kind::Line) {
            text += record.data;
            peers.append(record.peer);
        } else {
            QCOMPARE(record.kind, JournalRecord::Kind::Checkpoint);
            QCOMPARE(record.peer, quint32(0));
        }
    }
    const QByteArray expected =
        scriptLines(0, 20) + "100 Cls\r\n" + scriptLines(20, 30) + scriptLines(30, 45);
    QCOMPARE(text, expected);
    QCOMPARE(peers, QList<quint32>(20, 1) + QList<quint32>(11, 2) + QList<quint32>(15, 1));

    // The moment before the Clear all, and the end (from the second segment's checkpoint).
    QTemporaryDir state;
    QVERIFY(state.isValid());
    const QString dir = state.filePath(QStringLiteral("journal"));
    QVERIFY(QDir().mkpath(dir));
    for (int number = 1; number <= 2; ++number)
        QVERIFY(QFile::copy(versionOneSegment(number), dir + '/' + JournalSegments::name(number)));
    const auto pictureAt = [&dir](qint64 ms) {
        Canvas canvas;
        QString why;
        return JournalReader::pictureAt(dir, ms, canvas, &why) ? canvas.picture() : QImage();
    };
    const auto drawn = [](const QByteArray &lines) {
        Canvas canvas;
        for (const QByteArray &line : lines.split('\n')) {
            JournalRecord record;
            record.data = line + '\n';
            if (!line.isEmpty())
                JournalReader::apply(record, canvas);
        }
        canvas.settle();
        return canvas.picture();
    };
    QCOMPARE(pictureAt(first[20].timeMs), drawn(scriptLines(0, 20)));
    QVERIFY(pictureAt(first[20].timeMs) != drawn(scriptLines(0, 19)));
    QCOMPARE(pictureAt(time), drawn(scriptLines(20, 45)));
}

void tst_JournalRecord::versionOneTailIsCut_data()
{
    // Offsets in the second segment of the test data: its records begin at 16 (the picture),
    // 6396, 6450, ... 6668, 6722, ... 7104, 7159, and it ends at 7214.
    QTest::addColumn<int>("at");
    QTest::addColumn<bool>("flip");   // the byte at `at` changed instead of a cut there
    QTest::addColumn<int>("kept");    // the bytes of whole records
    QTest::addColumn<int>("records"); // how many they are
    QTest::newRow("one byte short") << 7213 << false << 7159 << 15;
    QTest::newRow("in the checksum") << 7211 << false << 7159 << 15;
    QTest::newRow("in the fixed fields") << 7165 << false << 7159 << 15;
    QTest::newRow("at a record's end") << 7159 << false << 7159 << 15;
    QTest::newRow("in the picture") << 116 << false << 16 << 0;
    QTest::newRow("a changed byte in a line among others") << 6700 << true << 6668 << 6;
    QTest::newRow("a changed byte in the picture") << 200 << true << 16 << 0;
}

void tst_JournalRecord::versionOneTailIsCut()
{
    QFETCH(int, at);
    QFETCH(bool, flip);
    QFETCH(int, kept);
    QFETCH(int, records);
    QFile file(versionOneSegment(2));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QByteArray bytes = file.readAll();
    QCOMPARE(bytes.size(), 7214);
    if (flip)
        bytes[at] = char(bytes[at] ^ 0x5a);
    else
        bytes.truncate(at);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile damaged(dir.filePath(JournalSegments::name(2)));
    QVERIFY(damaged.open(QIODevice::WriteOnly));
    QCOMPARE(damaged.write(bytes), bytes.size());
    damaged.close();
    JournalSegments::Scan scan;
    const QList<JournalRecord> read = recordsOf(damaged.fileName(), &scan);
    QVERIFY(scan.readable);
    QCOMPARE(scan.wholeBytes, qint64(kept));
    QCOMPARE(scan.fileBytes, qint64(bytes.size()));
    QCOMPARE(read.size(), records);
}

void tst_JournalRecord::moments_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("expected"); // -1: refused
    const qint64 now = QDateTime(QDate(2026, 12, 13), QTime(17, 0), Qt::UTC).toMSecsSinceEpoch();
    QTest::newRow("ISO with Z") << QStringLiteral("2026-12-13T16:30:00Z") << now - 1800000;
    QTest::newRow("ISO with ms") << QStringLiteral("2026-12-13T16:59:59.250Z") << now - 750;
    QTest::newRow("ISO without Z") << QStringLiteral("2026-12-13T16:00:00") << now - 3600000;
    QTest::newRow("seconds back") << QStringLiteral("-30s") << now - 30000;
    QTest::newRow("minutes back") << QStringLiteral("-10m") << now - 600000;
    QTest::newRow("hours back") << QStringLiteral("-2h") << now - 7200000;
    QTest::newRow("days back") << QStringLiteral("-1d") << now - 86400000;
    QTest::newRow("offset") << QStringLiteral("2026-12-13T16:30:00+01:00") << qint64(-1);
    QTest::newRow("date alone") << QStringLiteral("2026-12-13") << qint64(-1);
    QTest::newRow("forward") << QStringLiteral("+10m") << qint64(-1);
    QTest::newRow("no unit") << QStringLiteral("-10") << qint64(-1);
    QTest::newRow("weeks") << QStringLiteral("-1w") << qint64(-1);
    QTest::newRow("sign inside") << QStringLiteral("--5m") << qint64(-1);
    QTest::newRow("words") << QStringLiteral("yesterday") << qint64(-1);
    QTest::newRow("bad month") << QStringLiteral("2026-13-13T16:30:00Z") << qint64(-1);
}

void tst_JournalRecord::moments()
{
    QFETCH(QString, text);
    QFETCH(qint64, expected);
    const qint64 now = QDateTime(QDate(2026, 12, 13), QTime(17, 0), Qt::UTC).toMSecsSinceEpoch();
    const std::optional<qint64> at = MomentText::parse(text, now);
    QCOMPARE(at.value_or(-1), expected);
}

QTEST_GUILESS_MAIN(tst_JournalRecord)
#include "tst_journalrecord.moc"
