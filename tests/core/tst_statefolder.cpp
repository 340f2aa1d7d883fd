// The state folder against what may be planted in it: links are set aside and never followed,
// decompression bombs, oversized, cut and odd files are set aside without being read whole,
// and the room starts empty; what the server writes there is owner-only and written through
// no link.
#include "../support/HostileState.h"
#include "canvas/Canvas.h"
#include "raster/Picture.h"
#include "session/PngFile.h"
#include "net/HistoryRing.h"
#include "session/RingFile.h"
#include "session/StateStore.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using HostileState::Plant;

namespace {

HistoryRing sampleRing()
{
    HistoryRing ring;
    for (int i = 0; i < 30; ++i)
        ring.record("110 " + QByteArray::number(i) + " 2 3 4 0 1\r\n");
    return ring;
}

Picture samplePicture()
{
    Canvas canvas;
    canvas.line(3, 4, 400, 200, 0x0000FF);
    canvas.box(10, 10, 50, 40, 0x00FF00, true);
    return canvas.pixels();
}

Picture noise(quint32 seed)
{
    QRandomGenerator random(seed);
    Picture picture(Canvas::Width, Canvas::Height);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, random.bounded(0x1000000u));
    return picture;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

// A state folder in a temporary one, and a place outside it for links to point to.
struct Folder
{
    QTemporaryDir root;
    StateStore store{root.filePath(QStringLiteral("state"))};

    bool open()
    {
        QString error;
        return root.isValid() && store.open(&error);
    }
    QString outside(const QString &name) const { return root.filePath(name); }
    QStringList entries() const
    {
        return QDir(store.dir())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }
};

} // namespace

class tst_StateFolder : public QObject
{
    Q_OBJECT

private slots:
    void hostileFilesAreSetAside_data();
    void hostileFilesAreSetAside();
    void largestHonestPicturesAreRead_data();
    void largestHonestPicturesAreRead();
    void savesReplaceLinksNeverWriteThrough();
    void writeTestFollowsNoLink();
    void filesAreOwnerOnly();
};

void tst_StateFolder::hostileFilesAreSetAside_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<Plant>("plant");
    QTest::addColumn<QString>("why");
    const QString picture = StateStore::PictureName;
    const QString ring = StateStore::RingName;
    QTest::newRow("picture.png links to a good picture outside")
        << picture << Plant::LinkOutside << "symbolic link";
    QTest::newRow("ring.dat links to a good ring outside")
        << ring << Plant::LinkOutside << "symbolic link";
    QTest::newRow("ring.dat links to nothing") << ring << Plant::DanglingLink << "symbolic link";
    // Stopped by the data after the rows, not inflated to its end first.
    QTest::newRow("PNG bomb") << picture << Plant::Bomb << "past the last row";
    QTest::newRow("PNG of 30000 x 30000") << picture << Plant::HugeHeader << "not 481 x 271";
    QTest::newRow("picture.png of 4 MB") << picture << Plant::Oversized << "too large";
    QTest::newRow("picture.png of 16 GiB") << picture << Plant::Sparse << "too large";
    QTest::newRow("ring.dat of 16 GiB") << ring << Plant::Sparse << "too large";
    QTest::newRow("picture.png cut in half") << picture << Plant::Truncated << "PNG";
    QTest::newRow("ring.dat cut in half") << ring << Plant::Truncated << "cut short";
    QTest::newRow("picture.png a folder") << picture << Plant::Directory << "not a regular file";
}

void tst_StateFolder::hostileFilesAreSetAside()
{
    QFETCH(QString, name);
    QFETCH(Plant, plant);
    QFETCH(QString, why);
    Folder folder;
    QVERIFY(folder.open());
    const bool isPicture = name == StateStore::PictureName;
    const QByteArray good =
        isPicture ? PngFile::encode(samplePicture()) : RingFile::encode(sampleRing());
    const QString path = QDir(folder.store.dir()).filePath(name);
    const QString outside = folder.outside(name);
    QVERIFY(HostileState::plant(plant, path, good, outside));
    const QFileInfo planted(path);
    const QByteArray plantedBytes =
        planted.isFile() && !planted.isSymLink() && planted.size() < 8 * 1024 * 1024 ? readAll(path)
                                                                                     : QByteArray();

    HistoryRing ring;
    Picture picture;
    const StateStore::Loaded loaded =
        isPicture ? folder.store.loadPicture(&picture, Canvas::Width, Canvas::Height)
                  : folder.store.loadRing(&ring);
    QCOMPARE(loaded.outcome, StateStore::Outcome::Damaged);
    QVERIFY2(loaded.why.contains(why), qPrintable(loaded.why));
    // The room starts empty.
    QVERIFY(picture.isNull());
    QVERIFY(ring.replay().isEmpty());
    QCOMPARE(ring.HistPos(), 0);

    // Set aside under a name of its own, the link itself when it is one.
    QVERIFY(loaded.keptAs.startsWith(path + ".damaged-"));
    QVERIFY(!QFileInfo(path).exists() && !QFileInfo(path).isSymLink());
    const QFileInfo kept(loaded.keptAs);
    if (plant == Plant::LinkOutside || plant == Plant::DanglingLink) {
        QVERIFY(kept.isSymLink());
        QVERIFY(kept.symLinkTarget().startsWith(outside));
    } else {
        QVERIFY(kept.exists() && !kept.isSymLink());
        if (!plantedBytes.isEmpty())
            QCOMPARE(readAll(loaded.keptAs), plantedBytes);
    }

    // The room goes on in fresh files; nothing outside the folder is touched.
    QString error;
    QVERIFY2(folder.store.saveRing(sampleRing(), &error), qPrintable(error));
    QVERIFY2(folder.store.savePicture(samplePicture(), &error), qPrintable(error));
    if (plant == Plant::LinkOutside)
        QCOMPARE(readAll(outside), good);
    QVERIFY(!QFileInfo::exists(outside + ".gone"));
    QVERIFY(QFileInfo(loaded.keptAs).isSymLink() || QFileInfo::exists(loaded.keptAs));
    QCOMPARE(folder.entries().size(), 3);
}

void tst_StateFolder::largestHonestPicturesAreRead_data()
{
    // The bound on a picture file's size must let through the largest files that a PNG writer
    // makes for the picture: pure noise, in this program's form and as 8-bit RGBA stored
    // without compression.
    QTest::addColumn<QByteArray>("png");
    QTest::addColumn<Picture>("expected");
    const Picture picture = noise(11);
    QTest::newRow("noise, as this program writes it") << PngFile::encode(picture) << picture;

    QImage image(Canvas::Width, Canvas::Height, QImage::Format_ARGB32);
    QRandomGenerator random(12);
    Picture colours(Canvas::Width, Canvas::Height);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const quint32 argb = random.generate() | 0x01000000u; // never fully transparent
            image.setPixel(x, y, argb);
            colours.setPixel(x, y, argb & 0xFFFFFF);
        }
    QByteArray stored;
    QBuffer buffer(&stored);
    buffer.open(QIODevice::WriteOnly);
    QVERIFY(image.save(&buffer, "PNG", 100)); // quality 100: no compression
    QVERIFY2(stored.size() > 521675, qPrintable(QString::number(stored.size())));
    QTest::newRow("RGBA noise, stored uncompressed") << stored << colours;
}

void tst_StateFolder::largestHonestPicturesAreRead()
{
    QFETCH(QByteArray, png);
    QFETCH(Picture, expected);
    Folder folder;
    QVERIFY(folder.open());
    QVERIFY(HostileState::writeBytes(folder.store.picturePath(), png));
    Picture picture;
    const StateStore::Loaded loaded =
        folder.store.loadPicture(&picture, Canvas::Width, Canvas::Height);
    QVERIFY2(loaded.outcome == StateStore::Outcome::Restored, qPrintable(loaded.why));
    QVERIFY(picture == expected);
}

void tst_StateFolder::savesReplaceLinksNeverWriteThrough()
{
    // Links planted while the server runs: the next save replaces them, writing nothing
    // through them.
    Folder folder;
    QVERIFY(folder.open());
    const QByteArray before = "not to be written over\n";
    for (const QString &name : {StateStore::PictureName, StateStore::RingName})
        QVERIFY(HostileState::plant(Plant::LinkOutside, QDir(folder.store.dir()).filePath(name),
                                    before, folder.outside(name)));
    QString error;
    QVERIFY2(folder.store.saveRing(sampleRing(), &error), qPrintable(error));
    QVERIFY2(folder.store.savePicture(samplePicture(), &error), qPrintable(error));
    for (const QString &name : {StateStore::PictureName, StateStore::RingName}) {
        QCOMPARE(readAll(folder.outside(name)), before);
        QVERIFY(!QFileInfo(QDir(folder.store.dir()).filePath(name)).isSymLink());
    }
    HistoryRing ring;
    Picture picture;
    QCOMPARE(folder.store.loadRing(&ring).outcome, StateStore::Outcome::Restored);
    QCOMPARE(ring.replay(), sampleRing().replay());
    QCOMPARE(folder.store.loadPicture(&picture, Canvas::Width, Canvas::Height).outcome,
             StateStore::Outcome::Restored);
    QVERIFY(picture == samplePicture());
    QCOMPARE(folder.entries(), QStringList({"picture.png", "ring.dat"}));
}

void tst_StateFolder::writeTestFollowsNoLink()
{
    // The test write at start makes a file of its own: a link under any name it once used
    // leads it nowhere.
    Folder folder;
    QVERIFY(folder.root.isValid());
    QVERIFY(QDir().mkpath(folder.store.dir()));
    const QByteArray before = "not to be written over\n";
    const QString outside = folder.outside(QStringLiteral("target"));
    QVERIFY(HostileState::writeBytes(outside, before));
    const QString link = QDir(folder.store.dir()).filePath(QStringLiteral(".write-test"));
    QVERIFY(QFile::link(outside, link));
    QString error;
    QVERIFY2(folder.store.open(&error), qPrintable(error));
    QCOMPARE(readAll(outside), before);
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(folder.entries(), QStringList({".write-test"})); // nothing else left behind
}

void tst_StateFolder::filesAreOwnerOnly()
{
    // With no umask to narrow them, the files come out 0600 all the same.
    const mode_t previous = ::umask(0);
    Folder folder;
    const bool opened = folder.open();
    QString error;
    const bool saved = opened && folder.store.saveRing(sampleRing(), &error) &&
                       folder.store.savePicture(samplePicture(), &error) &&
                       folder.store.saveRing(sampleRing(), &error);
    ::umask(previous);
    QVERIFY(opened);
    QVERIFY2(saved, qPrintable(error));
    QCOMPARE(HostileState::modeOf(folder.store.ringPath()), 0600);
    QCOMPARE(HostileState::modeOf(folder.store.picturePath()), 0600);
    QCOMPARE(folder.entries(), QStringList({"picture.png", "ring.dat"}));
}

QTEST_GUILESS_MAIN(tst_StateFolder)
#include "tst_statefolder.moc"
