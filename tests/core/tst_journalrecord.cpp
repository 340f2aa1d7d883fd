// The journal's record layout: the checksum's known values (hardware and table paths give the
// same), a record read back field for field, and every kind of damage refused rather than read.
#include "session/Crc32c.h"
#include "session/JournalRecord.h"
#include "session/MomentText.h"

#include <QDateTime>
#include <QtTest>

class tst_JournalRecord : public QObject
{
    Q_OBJECT

private slots:
    void checksumKnownValues_data();
    void checksumKnownValues();
    void recordReadsBack();
    void damageIsRefused_data();
    void damageIsRefused();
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

void tst_JournalRecord::recordReadsBack()
{
    QByteArray bytes = JournalRecord::header();
    QCOMPARE(bytes.size(), JournalRecord::HeaderSize);
    QVERIFY(JournalRecord::isHeader(bytes));
    const qint64 time = 1765645200123; // after 2038 in seconds' terms too
    JournalRecord::append(bytes, JournalRecord::Kind::Line, time, 77, "110 1 2 3 4 5 1\r\n");
    JournalRecord::append(bytes, JournalRecord::Kind::Picture, time + 1, 0, QByteArray(1000, 'p'));
    QCOMPARE(bytes.size(), JournalRecord::HeaderSize + 2 * JournalRecord::Overhead + 17 + 1000);
    JournalRecord record;
    qsizetype used = 0;
    QByteArrayView rest = QByteArrayView(bytes).sliced(JournalRecord::HeaderSize);
    QCOMPARE(JournalRecord::read(rest, &record, &used), JournalRecord::Read::Whole);
    QCOMPARE(record.kind, JournalRecord::Kind::Line);
    QCOMPARE(record.timeMs, time);
    QCOMPARE(record.peer, quint32(77));
    QCOMPARE(record.data, QByteArray("110 1 2 3 4 5 1\r\n"));
    rest = rest.sliced(used);
    QCOMPARE(JournalRecord::read(rest, &record, &used), JournalRecord::Read::Whole);
    QCOMPARE(record.kind, JournalRecord::Kind::Picture);
    QCOMPARE(record.data.size(), 1000);
    QCOMPARE(used, rest.size());
    // Every shorter piece is short, never read.
    for (qsizetype cut = 0; cut < rest.size(); ++cut)
        QCOMPARE(JournalRecord::read(rest.first(cut), &record, &used), JournalRecord::Read::Short);
}

void tst_JournalRecord::damageIsRefused_data()
{
    QTest::addColumn<int>("at");     // the byte of the record changed
    QTest::addColumn<char>("value"); // its new value
    QTest::newRow("size grown") << 0 << char(0x40);
    QTest::newRow("unknown kind") << 4 << char(9);
    QTest::newRow("padding set") << 6 << char(1);
    QTest::newRow("time") << 9 << char(0x55);
    QTest::newRow("peer") << 16 << char(0x02);
    QTest::newRow("data") << 22 << char('X');
    QTest::newRow("checksum") << 36 << char(0x11);
    QTest::newRow("size beyond a line") << 2 << char(0x7f);
}

void tst_JournalRecord::damageIsRefused()
{
    QFETCH(int, at);
    QFETCH(char, value);
    QByteArray bytes;
    JournalRecord::append(bytes, JournalRecord::Kind::Line, 5, 1, "100 Cls\r\n12345");
    QCOMPARE(bytes.size(), 38);
    QVERIFY(bytes[at] != value);
    bytes[at] = value;
    bytes += QByteArray(1 << 16, 'x'); // room for a size that grew
    JournalRecord record;
    qsizetype used = 0;
    QCOMPARE(JournalRecord::read(bytes, &record, &used), JournalRecord::Read::Damaged);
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
