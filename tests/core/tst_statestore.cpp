// The state folder: the ring's file format both ways, damage that must be recognised, files
// kept aside, and the picture.
#include "canvas/Canvas.h"
#include "net/HistoryRing.h"
#include "session/RingFile.h"
#include "session/StateStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QtTest>
#include <functional>

namespace {

using Lines = QByteArrayList;

// Records the lines in order into a fresh ring.
HistoryRing ringOf(const Lines &lines)
{
    HistoryRing ring;
    for (const QByteArray &line : lines)
        ring.record(line);
    return ring;
}

Lines numbered(int count)
{
    Lines lines;
    // Each line carries its own number, so slots and order can be told apart.
    for (int i = 0; i < count; ++i)
        lines << "110 " + QByteArray::number(i) + " 2 3 4 0 1\r\n";
    return lines;
}

// Compares the write position, every slot including empty ones, and the joined replay, so slot
// layout is checked as well as visible order.
void compareRings(const HistoryRing &actual, const HistoryRing &expected)
{
    QCOMPARE(actual.HistPos(), expected.HistPos());
    for (int i = 0; i < HistoryRing::Size; ++i)
        QCOMPARE(actual.entry(i), expected.entry(i));
    QCOMPARE(actual.replay(), expected.replay());
}

// The file with a fresh checksum, so that only the checks behind it can catch the damage.
QByteArray resealed(QByteArray data)
{
    // Drops the final checksum line, 7 bytes of "SHA256 " plus 64 hex digits plus a newline, 72 in
    // all, and appends a fresh SHA-256 of what remains.
    data.chop(7 + 64 + 1);
    return data + "SHA256 " + QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex() +
           '\n';
}

QByteArray withEdit(const std::function<void(QByteArray &)> &edit)
{
    // Every edit starts from the encoding of a ring of 20 numbered lines.
    QByteArray data = RingFile::encode(ringOf(numbered(20)));
    edit(data);
    return data;
}

bool writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    // True only if the whole of the data was written.
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // The marker keeps a missing file from comparing equal to expected empty contents.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

} // namespace

class tst_StateStore : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void damageIsRecognised_data();
    void damageIsRecognised();
    void storeSavesAndRestores();
    void damagedFilesAreMovedAsideNeverOver();
    void folderThatCannotBeMade();
};

void tst_StateStore::roundTrip_data()
{
    QTest::addColumn<Lines>("lines");
    // A line with an embedded NUL byte, one made only of line ends, and one of 32766 bytes, which
    // the row names the longest line.
    Lines odd{QByteArray("a\0b\r\n", 5), "\n\n\r\n", QByteArray(32766, 'x'), "300 2\r\n"};
    QTest::newRow("nothing recorded") << Lines();
    QTest::newRow("a few lines") << numbered(3);
    QTest::newRow("exactly full") << numbered(HistoryRing::Size);
    QTest::newRow("wrapped, write index inside") << numbered(HistoryRing::Size + 137);
    QTest::newRow("wrapped twice, index at 500") << numbered(2 * HistoryRing::Size + 500);
    QTest::newRow("bytes of any kind, longest line") << odd;
    // Empty lines are recorded too and must keep their slots.
    QTest::newRow("recorded empty lines") << Lines{"", "100 Cls\r\n", ""};
}

void tst_StateStore::roundTrip()
{
    QFETCH(Lines, lines);
    const HistoryRing ring = ringOf(lines);
    const QByteArray data = RingFile::encode(ring);
    // The target holds a stale line first; compareRings would catch anything decode left of it.
    HistoryRing restored = ringOf({"stale\r\n"}); // replaced as a whole
    QString why;
    QVERIFY2(RingFile::decode(data, &restored, &why), qPrintable(why));
    compareRings(restored, ring);
    // Encoding the decoded ring gives the same bytes again.
    QCOMPARE(RingFile::encode(restored), data);
    // It goes on exactly as the original would.
    HistoryRing original = ring;
    original.record("next\r\n");
    restored.record("next\r\n");
    compareRings(restored, original);
}

void tst_StateStore::damageIsRecognised_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("why");
    const QByteArray good = RingFile::encode(ringOf(numbered(20)));
    QTest::newRow("empty") << QByteArray() << "not a ring file";
    QTest::newRow("other file") << QByteArray("\x89PNG\r\n\x1a\n") << "not a ring file";
    QTest::newRow("newer version")
        << resealed(withEdit([](QByteArray &d) { d[12] = '2'; })) << "unknown version";
    QTest::newRow("cut in the entries") << good.left(good.size() / 2) << "cut short";
    QTest::newRow("cut in the checksum") << good.left(good.size() - 10) << "cut short";
    // Not resealed, so the checksum is what catches the flipped bit.
    QTest::newRow("one bit flipped")
        << withEdit([](QByteArray &d) { d[200] = char(d[200] ^ 1); }) << "checksum mismatch";
    QTest::newRow("bytes appended") << good + "x"
                                    << "cut short";
    QTest::newRow("write index 501")
        << resealed(withEdit([](QByteArray &d) { d.replace("HistPos 20\n", "HistPos 501\n"); }))
        << "write index";
    QTest::newRow("write index missing")
        << resealed(withEdit([](QByteArray &d) { d.replace("HistPos 20\n", "Pos 20\n"); }))
        << "write index";
    QTest::newRow("entry longer than the file")
        << resealed(withEdit([](QByteArray &d) { d.replace("\n0\n\n", "\n9999\n\n"); }))
        << "malformed entry";
    QTest::newRow("entry length not a number")
        << resealed(withEdit([](QByteArray &d) { d.replace("\n0\n\n", "\n-1\n\n"); }))
        << "malformed entry";
    QTest::newRow("an entry too many")
        << resealed(withEdit([](QByteArray &d) { d.insert(d.size() - 72, "0\n\n"); }))
        << "unexpected bytes";
}

void tst_StateStore::damageIsRecognised()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, why);
    // The ring holds 5 lines first; a failed decode must leave them as they were.
    HistoryRing ring = ringOf(numbered(5));
    const HistoryRing before = ring;
    QString reason;
    QVERIFY(!RingFile::decode(data, &ring, &reason));
    QVERIFY2(reason.contains(why), qPrintable(reason));
    compareRings(ring, before); // untouched
}

void tst_StateStore::storeSavesAndRestores()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Neither a nor b exists yet; open must make the whole path.
    StateStore store(dir.filePath(QStringLiteral("a/b")));
    QString error;
    QVERIFY2(store.open(&error), qPrintable(error));

    HistoryRing ring;
    // With no files yet, both loads report Missing rather than Damaged.
    QCOMPARE(store.loadRing(&ring).outcome, StateStore::Outcome::Missing);
    Picture picture;
    QCOMPARE(store.loadPicture(&picture, Canvas::Width, Canvas::Height).outcome,
             StateStore::Outcome::Missing);

    const HistoryRing saved = ringOf(numbered(600));
    Canvas canvas;
    canvas.line(3, 4, 200, 100, 0x0000FF);
    canvas.box(10, 10, 50, 40, 0x00FF00, true);
    QVERIFY(store.saveRing(saved, &error));
    QVERIFY(store.savePicture(canvas.pixels(), &error));
    // Only the two files are left: no temporary file, no probe.
    QCOMPARE(QDir(store.dir()).entryList(QDir::Files | QDir::Hidden),
             QStringList({"picture.png", "ring.dat"}));

    QCOMPARE(store.loadRing(&ring).outcome, StateStore::Outcome::Restored);
    compareRings(ring, saved);
    QCOMPARE(store.loadPicture(&picture, Canvas::Width, Canvas::Height).outcome,
             StateStore::Outcome::Restored);
    Canvas restored;
    QVERIFY(restored.setPicture(picture));
    QCOMPARE(restored.picture(), canvas.picture());
    // A picture of another size is not this program's.
    QCOMPARE(store.loadPicture(&picture, 100, 100).outcome, StateStore::Outcome::Damaged);
    QVERIFY(!restored.setPicture(QImage(10, 10, QImage::Format_RGB32)));
}

void tst_StateStore::damagedFilesAreMovedAsideNeverOver()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    StateStore store(dir.path());
    QString error;
    QVERIFY(store.open(&error));

    // Two damaged starts in a row: both files are kept, each under a name of its own.
    QStringList kept;
    // One file with a ring header and garbage, one that is not a ring file at all; each load must
    // leave the 2-line ring as it was.
    for (const QByteArray &bytes : {QByteArray("QUIBBO-RING 1\ngarbage"), QByteArray("junk")}) {
        QVERIFY(writeFile(store.ringPath(), bytes));
        HistoryRing ring = ringOf(numbered(2));
        const StateStore::Loaded loaded = store.loadRing(&ring);
        QCOMPARE(loaded.outcome, StateStore::Outcome::Damaged);
        QVERIFY(!loaded.why.isEmpty());
        // The kept name is the ring path plus ".damaged-" and a suffix; the two moves must give
        // different names.
        QVERIFY(loaded.keptAs.startsWith(store.ringPath() + ".damaged-"));
        QCOMPARE(readFile(loaded.keptAs), bytes);
        // The damaged file is moved, not copied: its usual path is free.
        QVERIFY(!QFile::exists(store.ringPath()));
        QCOMPARE(ring.replay(), ringOf(numbered(2)).replay());
        kept << loaded.keptAs;
    }
    QVERIFY(kept[0] != kept[1]);
    // The second move did not overwrite the first kept file.
    QCOMPARE(readFile(kept[0]), QByteArray("QUIBBO-RING 1\ngarbage"));

    // A PNG signature followed by bytes that are no picture.
    QVERIFY(writeFile(store.picturePath(), "\x89PNG\r\n\x1a\n not really"));
    Picture picture;
    const StateStore::Loaded loaded = store.loadPicture(&picture, Canvas::Width, Canvas::Height);
    QCOMPARE(loaded.outcome, StateStore::Outcome::Damaged);
    QVERIFY(QFile::exists(loaded.keptAs));
    QVERIFY(picture.isNull());
}

void tst_StateStore::folderThatCannotBeMade()
{
    QTemporaryFile file;
    QVERIFY(file.open());
    // The open temporary file is a regular file: neither its own path nor one beneath it can
    // become a folder, and each error must name the path.
    for (const QString &path : {file.fileName(), file.fileName() + "/state"}) {
        StateStore store(path);
        QString error;
        QVERIFY(!store.open(&error));
        QVERIFY2(error.contains(path), qPrintable(error));
    }
}

QTEST_GUILESS_MAIN(tst_StateStore)
#include "tst_statestore.moc"
