// The moderation's files in the state folder, bans.dat and cleared.dat: both ways, what a
// restart keeps of them, and every kind of damage or hostile file set aside, never believed,
// followed or read whole.
#include "../support/HostileState.h"
#include "canvas/Canvas.h"
#include "canvas/DrawMessages.h"
#include "protocol/MessageComposer.h"
#include "session/BanFile.h"
#include "session/BanList.h"
#include "session/ClearedFile.h"
#include "session/PngFile.h"
#include "session/StateStore.h"

#include <QCryptographicHash>
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using HostileState::Plant;

namespace {

// A fixed instant stands in for the clock, so ban ends and expiry come out the same on every run;
// every load and save below is passed it.
const QDateTime Now = QDateTime::fromString(QStringLiteral("2026-12-13T00:00:00Z"), Qt::ISODate);

// Three bans measured from Now: one ends an hour ahead, one a minute ahead, and one ended a second
// before.
BanList someBans()
{
    BanList bans;
    bans.add(QHostAddress(QStringLiteral("192.0.2.7")), Now.addSecs(3600), Now);
    bans.add(QHostAddress(QStringLiteral("2001:db8::1")), Now.addSecs(60), Now);
    bans.add(QHostAddress(QStringLiteral("198.51.100.4")), Now.addSecs(-1), Now); // over
    return bans;
}

// A PNG of a canvas with one filled box whose place and colour depend on k, so the pictures for
// different k differ.
QByteArray pictureOf(int k)
{
    Canvas canvas;
    DrawBoxMsg(canvas, Protocol::ComposeBox(float(10 * k), 20, 40, 30, true, quint32(k * 999), 1));
    return PngFile::encode(canvas.pixels());
}

// The file with a fresh checksum, so that only the checks behind it can catch the damage.
QByteArray resealed(QByteArray data)
{
    // The trailer is "SHA256 " (7 bytes), 64 hex digits and a newline, 72 bytes in all. These are
    // cut off and the hash of what remains is appended, so the seal fits the changed body.
    data.chop(7 + 64 + 1);
    return data + "SHA256 " + QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex() +
           '\n';
}

// A well-formed file of either kind: the bans of someBans, or two pictures.
QByteArray goodFile(const QString &name)
{
    return name == StateStore::BansName ? BanFile::encode(someBans(), Now)
                                        : ClearedFile::encode({pictureOf(1), pictureOf(2)});
}

// Loads the named file into a list that is thrown away; callers look only at the returned outcome,
// reason and kept path.
StateStore::Loaded load(StateStore &store, const QString &name)
{
    if (name == StateStore::BansName) {
        BanList bans;
        return store.loadBans(&bans, Now);
    }
    std::vector<Picture> pictures;
    // No raw PNG bytes are asked for here, only decoded pictures of the canvas size.
    return store.loadCleared(&pictures, nullptr, Canvas::Width, Canvas::Height);
}

} // namespace

class tst_ModerationFiles : public QObject
{
    Q_OBJECT

private slots:
    void bansBothWays();
    void clearedBothWays();
    void banListBounded();
    void damageSetAside_data();
    void damageSetAside();
};

void tst_ModerationFiles::bansBothWays()
{
    QTemporaryDir dir;
    StateStore store(dir.path());
    // The store is opened before any load or save.
    QVERIFY(store.open(nullptr));
    // With nothing saved yet, loading reports Missing, even with no list to fill.
    QCOMPARE(store.loadBans(nullptr, Now).outcome, StateStore::Outcome::Missing);
    QVERIFY(store.saveBans(someBans(), Now, nullptr));
    // The saved file can be read and written by its owner only.
    QCOMPARE(HostileState::modeOf(store.bansPath()), 0600);
    BanList read;
    QCOMPARE(store.loadBans(&read, Now).outcome, StateStore::Outcome::Restored);
    // The ban that was over is not written; the others come back to the millisecond.
    const QList<BanList::Ban> bans = read.list(Now);
    QCOMPARE(bans.size(), 2);
    // The one-minute ban comes back first, though it was added after the one-hour ban.
    QCOMPARE(bans[0].address, QHostAddress(QStringLiteral("2001:db8::1")));
    QCOMPARE(bans[0].until, Now.addSecs(60));
    QCOMPARE(bans[1].address, QHostAddress(QStringLiteral("192.0.2.7")));
    QCOMPARE(bans[1].until, Now.addSecs(3600));
    // Read a minute later, the shorter ban has ended.
    BanList later;
    // The same file read with a clock 61 seconds on is still Restored; only the expired ban is
    // gone from the list.
    QCOMPARE(store.loadBans(&later, Now.addSecs(61)).outcome, StateStore::Outcome::Restored);
    QCOMPARE(later.list(Now.addSecs(61)).size(), 1);
}

void tst_ModerationFiles::clearedBothWays()
{
    QTemporaryDir dir;
    StateStore store(dir.path());
    QVERIFY(store.open(nullptr));
    QList<QByteArray> pngs;
    // Fills the file to its limit of ClearedFile::Kept pictures.
    for (int k = 1; k <= ClearedFile::Kept; ++k)
        pngs << pictureOf(k);
    QVERIFY(store.saveCleared(pngs, nullptr));
    QCOMPARE(HostileState::modeOf(store.clearedPath()), 0600);
    std::vector<Picture> pictures;
    QList<QByteArray> read;
    // loadCleared gives back both decoded pictures and the raw PNG bytes. The bytes must equal
    // what was saved, and each picture must equal a fresh decode of the same PNG.
    QCOMPARE(store.loadCleared(&pictures, &read, Canvas::Width, Canvas::Height).outcome,
             StateStore::Outcome::Restored);
    QCOMPARE(read, pngs);
    QCOMPARE(int(pictures.size()), ClearedFile::Kept);
    for (int k = 1; k <= ClearedFile::Kept; ++k) {
        Picture expected;
        QVERIFY(PngFile::decode(pictureOf(k), &expected, nullptr));
        QVERIFY(pictures[size_t(k - 1)] == expected);
    }
    QVERIFY(store.saveCleared({}, nullptr)); // none kept is a file too
    QCOMPARE(store.loadCleared(&pictures, nullptr, Canvas::Width, Canvas::Height).outcome,
             StateStore::Outcome::Restored);
    // The eight pictures from before are gone, so loading replaces the vector's contents rather
    // than adding to them.
    QVERIFY(pictures.empty());
}

void tst_ModerationFiles::banListBounded()
{
    BanList bans;
    for (int i = 0; i < BanList::MaxBans; ++i)
        QVERIFY(bans.add(QHostAddress(quint32(0x0A000000 + i)), Now.addSecs(60), Now));
    // One more new address past the bound is refused.
    QVERIFY(!bans.add(QHostAddress(QStringLiteral("192.0.2.1")), Now.addSecs(60), Now));
    // A ban again of an address already banned only moves its end.
    QVERIFY(bans.add(QHostAddress(quint32(0x0A000000)), Now.addSecs(120), Now));
    // Once bans have ended there is room again.
    QVERIFY(bans.add(QHostAddress(QStringLiteral("192.0.2.1")), Now.addSecs(600), Now.addSecs(61)));
    // At 61 seconds the one-minute bans have all ended. What remain are the renewed first address
    // (120 s) and the new one (600 s): 2.
    QCOMPARE(bans.list(Now.addSecs(61)).size(), 2);
    // The largest file of bans stays under the bound the reader keeps.
    BanList longest;
    // Worst case for size: MaxBans IPv6 addresses that are all ff bytes but the last two, which
    // carry the index, so each has a long text form, all with one far end time.
    for (int i = 0; i < BanList::MaxBans; ++i) {
        Q_IPV6ADDR bytes;
        std::memset(bytes.c, 0xff, sizeof bytes.c);
        bytes.c[14] = quint8(i >> 8);
        bytes.c[15] = quint8(i);
        longest.add(QHostAddress(bytes), QDateTime::fromMSecsSinceEpoch(253402300799999, Qt::UTC),
                    Now);
    }
    QVERIFY(BanFile::encode(longest, Now).size() <= BanFile::MaxFileSize);
}

void tst_ModerationFiles::damageSetAside_data()
{
    // Each row names the file, how it is damaged, and a piece of the reason the load must give.
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("plant"); // a Plant, or -1 for `content`
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("why");

    const QString bans = StateStore::BansName;
    const QString cleared = StateStore::ClearedName;
    const QByteArray goodBans = goodFile(bans);
    const QByteArray goodCleared = goodFile(cleared);
    // The same kinds of damage are run against both files, with the file name leading each row's
    // tag.
    for (const QString &name : {bans, cleared}) {
        const QByteArray tag = name.toLatin1() + ": ";
        QTest::newRow(tag + "a link outside")
            << name << int(Plant::LinkOutside) << QByteArray() << "a symbolic link, not followed";
        QTest::newRow(tag + "a dangling link")
            << name << int(Plant::DanglingLink) << QByteArray() << "a symbolic link, not followed";
        // The pictures' bound is some 4.8 MB: 4 MB more is read, and found to be no file.
        QTest::newRow(tag + "4 MB too long") << name << int(Plant::Oversized) << QByteArray()
                                             << (name == bans ? "too large" : "cut short");
        // A 16 GiB sparse file is reported as too large for either file.
        QTest::newRow(tag + "16 GiB") << name << int(Plant::Sparse) << QByteArray() << "too large";
        // An empty reason matches any text, since contains("") always holds, so only the Damaged
        // outcome counts here.
        QTest::newRow(tag + "cut in half") << name << int(Plant::Truncated) << QByteArray() << "";
        QTest::newRow(tag + "a folder")
            << name << int(Plant::Directory) << QByteArray() << "not a regular file";
        QTest::newRow(tag + "a named pipe")
            << name << int(Plant::Fifo) << QByteArray() << "not a regular file";
        // One byte is changed and the old checksum left in place, so the seal catches it.
        QTest::newRow(tag + "one byte changed")
            << name << -1 << QByteArray(name == bans ? goodBans : goodCleared).replace(20, 1, "9")
            << "checksum mismatch";
        // The version " 1" becomes " 2" and the file is resealed, so only the version check is
        // left to refuse it.
        QTest::newRow(tag + "another version")
            << name << -1
            << resealed(QByteArray(name == bans ? goodBans : goodCleared).replace(" 1\n", " 2\n"))
            << "unknown version";
    }
    QTest::newRow("bans.dat: not an address")
        << bans << -1
        << resealed("QUIBBO-BANS 1\nexample.org 1797120000000\n" + QByteArray(72, ' '))
        << "malformed ban on line 2";
    QTest::newRow("bans.dat: an address with a scope")
        << bans << -1
        << resealed("QUIBBO-BANS 1\nfe80::1%eth0 1797120000000\n" + QByteArray(72, ' '))
        << "malformed ban on line 2";
    QTest::newRow("bans.dat: an end past the year 9999")
        << bans << -1
        << resealed("QUIBBO-BANS 1\n192.0.2.7 999999999999999\n" + QByteArray(72, ' '))
        << "malformed ban on line 2";
    // The last ban has no newline, so the reader finds the file cut short.
    QTest::newRow("bans.dat: no newline at the end")
        << bans << -1 << resealed("QUIBBO-BANS 1\n192.0.2.7 1797120000000" + QByteArray(72, ' '))
        << "cut short";
    // i runs from 0 to MaxBans inclusive, one ban past the bound, with the index split over the
    // last two octets. The reason names the bound, 4096.
    QByteArray tooMany = "QUIBBO-BANS 1\n";
    for (int i = 0; i <= BanList::MaxBans; ++i)
        tooMany += "10.0." + QByteArray::number(i / 256) + "." + QByteArray::number(i % 256) +
                   " 1797120000000\n";
    QTest::newRow("bans.dat: one ban too many")
        << bans << -1 << resealed(tooMany + QByteArray(72, ' ')) << "more than 4096 bans";

    // encode writes Kept + 1 pictures without complaint; only the loader refuses them, naming the
    // bound, 8.
    QList<QByteArray> nine;
    for (int k = 1; k <= ClearedFile::Kept + 1; ++k)
        nine << pictureOf(k);
    QTest::newRow("cleared.dat: nine pictures")
        << cleared << -1 << ClearedFile::encode(nine) << "more than 8 pictures";
    // Pictures are numbered from 1 in the reason.
    QTest::newRow("cleared.dat: a PNG that is no picture")
        << cleared << -1 << ClearedFile::encode({QByteArray("not a PNG at all")})
        << "picture 1: not a readable PNG picture";
    // The bomb comes second, after a good picture, and the reason points at picture 2.
    QTest::newRow("cleared.dat: a PNG bomb")
        << cleared << -1 << ClearedFile::encode({pictureOf(1), HostileState::pictureBomb()})
        << "picture 2: not a readable PNG picture";
    // A well-formed picture of the wrong size, refused by its dimensions, which the reason states
    // as the canvas's.
    QTest::newRow("cleared.dat: a picture of another size")
        << cleared << -1 << ClearedFile::encode({HostileState::pngBomb(10, 10, 10 * (10 * 3 + 1))})
        << "picture 1: not 481 x 271 pixels";
    // A declared length of 500 with only five bytes after it makes the file cut short.
    QTest::newRow("cleared.dat: a length past the end")
        << cleared << -1 << resealed("QUIBBO-CLEARED 1\n500\nshort\n" + QByteArray(72, ' '))
        << "cut short";
}

// The file is moved aside under a name of its own, a link as a link; what it pointed to and
// the damaged bytes stay as they were.
void tst_ModerationFiles::damageSetAside()
{
    QFETCH(QString, name);
    QFETCH(int, plant);
    QFETCH(QByteArray, content);
    QFETCH(QString, why);
    QTemporaryDir root;
    // The state folder sits inside the temporary root, so the target of a planted link lies
    // outside it, in the root itself.
    const QString dir = root.filePath(QStringLiteral("state"));
    QVERIFY(QDir().mkpath(dir));
    StateStore store(dir);
    QVERIFY(store.open(nullptr));
    const QString path = QDir(dir).filePath(name);
    const QString outside = root.filePath(name);
    // The good bytes are what the planters damage or point a link at, and what the outside target
    // must still hold afterwards.
    const QByteArray good = goodFile(name);
    // A plant kind builds the damage through HostileState; -1 writes the row's bytes as they are.
    if (plant >= 0)
        QVERIFY(HostileState::plant(Plant(plant), path, good, outside));
    else
        QVERIFY(HostileState::writeBytes(path, content));

    const StateStore::Loaded loaded = load(store, name);
    // Each kind of damage must give the Damaged outcome, a reason that contains the row's text,
    // and a path the file was moved to.
    QCOMPARE(loaded.outcome, StateStore::Outcome::Damaged);
    QVERIFY2(loaded.why.contains(why), qPrintable(loaded.why));
    QVERIFY(!loaded.keptAs.isEmpty());
    // Nothing is left under the original name, not even a dangling link.
    QVERIFY(!QFileInfo::exists(path) && !QFileInfo(path).isSymLink());
    // exists() follows links and fails for a dangling one, so a kept link is also accepted through
    // isSymLink().
    QVERIFY(QFileInfo(loaded.keptAs).exists() || QFileInfo(loaded.keptAs).isSymLink());
    // A link to a file outside is kept as a link, and the file it points to still holds the good
    // bytes.
    if (plant == int(Plant::LinkOutside)) {
        QVERIFY(QFileInfo(loaded.keptAs).isSymLink());
        QFile target(outside);
        QVERIFY(target.open(QIODevice::ReadOnly));
        QCOMPARE(target.readAll(), good);
    }
    // Bytes written by the test are kept exactly as they were.
    if (plant < 0) {
        QFile kept(loaded.keptAs);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), content);
    }
    // The next save makes a file of its own there.
    const bool saved = name == StateStore::BansName ? store.saveBans(someBans(), Now, nullptr)
                                                    : store.saveCleared({pictureOf(3)}, nullptr);
    QVERIFY(saved);
    // Once a new file is saved under the name, loading restores it, so the moved-aside file does
    // not get in the way.
    QCOMPARE(load(store, name).outcome, StateStore::Outcome::Restored);
}

QTEST_GUILESS_MAIN(tst_ModerationFiles)
#include "tst_moderationfiles.moc"
