// A server's room kept in a state folder across restarts: a clean stop, a kill, damaged
// files; for quibbo-server and for quibbo --server alike.
#include "../support/HostileState.h"
#include "../support/ProcessFigures.h"
#include "../support/ServerProcess.h"
#include "canvas/Canvas.h"
#include "canvas/DrawMessages.h"
#include "net/HistoryRing.h"
#include "protocol/MessageComposer.h"
#include "session/PngFile.h"
#include "session/RingFile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

using HostileState::Plant;

namespace {

// Strokes enough to wrap the ring: the first ones live on only in the picture.
QByteArrayList strokes(int count, int seed)
{
    QByteArrayList lines;
    for (int i = 0; i < count; ++i) {
        // Coordinates stay within the range the moduli give; with seed 1, i = 0 gives (1, 1) and i
        // = 1 gives (38, 54).
        const int x = (i * 37 + seed) % 470, y = (i * 53 + seed) % 260;
        // The product wraps in unsigned 32-bit arithmetic and is masked to 24 bits, giving a
        // colour that varies from stroke to stroke.
        const quint32 colour = quint32((i * 2654435761u + quint32(seed)) & 0xFFFFFF);
        // The kind cycles with i: line, ellipse, box, line and so on.
        switch (i % 3) {
        case 0:
            // The pen width runs 1 to 5 with i.
            lines << Protocol::ComposeStraightLine(x, y, x + 9, y + 5, colour, 1 + i % 5);
            break;
        case 1:
            lines << Protocol::ComposeEllipse(x, y, 3 + i % 7, 0.5f + float(i % 3), colour, 1);
            break;
        default:
            lines << Protocol::ComposeBox(x, y, 6, 4, i % 2 == 0, colour, 2);
            break;
        }
    }
    return lines;
}

void draw(Canvas &canvas, const QByteArrayList &lines)
{
    // Sorts by message prefix: "110" is a line, "120" a circle, and anything else is drawn as a
    // box.
    for (const QByteArray &line : lines) {
        if (line.startsWith("110"))
            DrawLineMsg(canvas, line);
        else if (line.startsWith("120"))
            DrawCircleMsg(canvas, line);
        else
            DrawBoxMsg(canvas, line);
    }
}

// What the state folder's ring file holds now; empty when it is missing or unreadable.
QByteArray savedReplay(const QString &dir)
{
    QFile file(QDir(dir).filePath(QStringLiteral("ring.dat")));
    // No file means no saved ring, which reads here as an empty replay.
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    HistoryRing ring;
    // A file that does not decode gives an empty replay as well, so damage and absence look the
    // same to callers.
    return RingFile::decode(file.readAll(), &ring, nullptr) ? ring.replay() : QByteArray();
}

QImage savedPicture(const QString &dir)
{
    // QImage equality also weighs the format, so the loaded PNG is brought to one fixed format
    // before any comparison.
    return QImage(QDir(dir).filePath(QStringLiteral("picture.png")))
        .convertToFormat(QImage::Format_RGB32);
}

} // namespace

// Checks that a state folder keeps the room across a clean stop, a kill, damaged files and planted
// hostile files, running both programs where a row allows.
class tst_ServerState : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanStopKeepsTheRoom();
    void killLosesAtMostTheLastSave_data();
    void killLosesAtMostTheLastSave();
    void damagedFilesAreKeptAside_data();
    void damagedFilesAreKeptAside();
    void hostileFolderStartsEmpty_data();
    void hostileFolderStartsEmpty();

private:
    // Adds the program and desktop columns and their rows to the data function that calls it; the
    // desktop row only when QUIBBO_BIN is set.
    void addPrograms();
    QString serverProgram;
    QString desktopProgram;
};

void tst_ServerState::initTestCase()
{
    // Path from QUIBBO_SERVER_BIN; an empty value skips the whole case.
    serverProgram = qEnvironmentVariable("QUIBBO_SERVER_BIN");
    // May be empty, in which case addPrograms adds no desktop row.
    desktopProgram = qEnvironmentVariable("QUIBBO_BIN");
    if (serverProgram.isEmpty())
        QSKIP("QUIBBO_SERVER_BIN is not set");
}

void tst_ServerState::addPrograms()
{
    // Valid only inside a _data function, since QtTest adds the columns to the table of the test
    // being set up.
    QTest::addColumn<QString>("program");
    QTest::addColumn<bool>("desktop");
    QTest::newRow("quibbo-server") << serverProgram << false;
    if (!desktopProgram.isEmpty())
        QTest::newRow("quibbo --server") << desktopProgram << true;
}

void tst_ServerState::cleanStopKeepsTheRoom()
{
    // The same traffic goes to a server that never stops and to one that is stopped and
    // started again on its folder: a newcomer must get the same bytes from both.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString dir = folder.filePath(QStringLiteral("state/room")); // made by the server
    // control never stops and has no state folder; its welcome is the reference for the restarted
    // one.
    ServerProcess control(serverProgram, false);
    ServerProcess kept(serverProgram, false);
    QVERIFY(control.start());
    QVERIFY(kept.start({"--state", dir}));

    // 700 strokes, as many as the strokes() comment says are needed to wrap the ring.
    const QByteArrayList before = strokes(700, 1);
    // Both servers get the same strokes from a single client each, which then leaves.
    for (ServerProcess *server : {&control, &kept}) {
        auto a = server->join();
        QVERIFY(a);
        a->send(before.join());
        QCOMPARE(a->takeUntilPong(), QByteArray()); // every stroke handled, none sent back
        // Only log text after this point counts when waiting for the departure.
        const qsizetype logged = server->log().size();
        a->close();
        QVERIFY(server->waitForLog("left; count 1", logged));
    }

    QCOMPARE(kept.stop(SIGTERM), 0);
    QVERIFY(kept.log().contains("shutting down"));
    // The picture saved at the stop, read before the restart can write the file again.
    const QImage stoppedPicture = savedPicture(dir);
    QVERIFY(!stoppedPicture.isNull());
    QVERIFY(kept.start({"--state", dir}));
    // Both files have to be read back by the new run, not merely left in place.
    QVERIFY(kept.log().contains("restored the room's history"));
    QVERIFY(kept.log().contains("restored the picture"));

    QByteArray expected, replay;
    QVERIFY(control.join(&expected));
    QVERIFY(kept.join(&replay));
    // The reference welcome ends with the last stroke and then the count line for two
    // participants.
    QVERIFY(expected.endsWith(before.last() + "300 2\r\n"));
    // Comparing sizes first gives a short failure message before the full bytes are compared.
    QCOMPARE(replay.size(), expected.size());
    QCOMPARE(replay, expected);

    // The picture holds every stroke, also those the ring has forgotten, and goes on from
    // there after the restart.
    const QByteArrayList after = strokes(5, 2);
    auto b = kept.join();
    QVERIFY(b);
    b->send(after.join());
    QCOMPARE(b->takeUntilPong(), QByteArray());
    // A SIGINT stop must save too, since the picture is read back after it.
    QCOMPARE(kept.stop(SIGINT), 0);
    Canvas drawn;
    // All 700 strokes are drawn, including those the ring no longer holds, so the saved picture
    // must carry them all.
    draw(drawn, before);
    QCOMPARE(stoppedPicture, drawn.picture());
    // The five later strokes go on top of the restored picture.
    draw(drawn, after);
    QCOMPARE(savedPicture(dir), drawn.picture());
}

void tst_ServerState::killLosesAtMostTheLastSave_data()
{
    addPrograms();
}

void tst_ServerState::killLosesAtMostTheLastSave()
{
    QFETCH(QString, program);
    QFETCH(bool, desktop);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    ServerProcess server(program, desktop);
    QVERIFY(server.start({"--state", dir.path()}));
    auto a = server.join();
    QVERIFY(a);
    // 40 strokes, so that the last one can be seen in the saved ring.
    const QByteArrayList lines = strokes(40, 3);
    a->send(lines.join());
    QCOMPARE(a->takeUntilPong(), QByteArray());
    // Saved while running, within about a second, with no stop to prompt it.
    QVERIFY(
        QTest::qWaitFor([&] { return savedReplay(dir.path()).endsWith(lines.last()); }, WaitMs));
    // The ring as saved before the kill, which the restarted server has to serve.
    const QByteArray replayBefore = savedReplay(dir.path());
    server.kill();

    QVERIFY(server.start({"--state", dir.path()}));
    QByteArray replay;
    QVERIFY(server.join(&replay));
    // The welcome is the saved replay between two count lines for two participants.
    QCOMPARE(replay, "300 2\r\n" + replayBefore + "300 2\r\n");
    QVERIFY(replay.contains(lines.join()));
}

void tst_ServerState::damagedFilesAreKeptAside_data()
{
    addPrograms();
}

void tst_ServerState::damagedFilesAreKeptAside()
{
    QFETCH(QString, program);
    QFETCH(bool, desktop);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    ServerProcess server(program, desktop);
    QVERIFY(server.start({"--state", dir.path()}));
    auto a = server.join();
    QVERIFY(a);
    const QByteArrayList lines = strokes(10, 4);
    a->send(lines.join());
    QCOMPARE(a->takeUntilPong(), QByteArray());
    // Waits until both files hold this session, so that both can be damaged afterwards.
    QVERIFY(QTest::qWaitFor(
        [&] {
            return savedReplay(dir.path()).endsWith(lines.last()) &&
                   !savedPicture(dir.path()).isNull();
        },
        WaitMs));
    server.kill();

    // One byte of the ring changed, the picture cut short.
    const QString ringPath = QDir(dir.path()).filePath("ring.dat");
    const QString picturePath = QDir(dir.path()).filePath("picture.png");
    QFile ring(ringPath), picture(picturePath);
    QVERIFY(ring.open(QIODevice::ReadWrite));
    QByteArray ringBytes = ring.readAll();
    QVERIFY(ringBytes.size() > 100);
    // Flips one bit of the middle byte; with over 100 bytes that byte is well inside the file.
    ringBytes[ringBytes.size() / 2] = ringBytes[ringBytes.size() / 2] ^ 0x20;
    // Writing from the start overwrites in place and keeps the length, so only that byte changes.
    ring.seek(0);
    ring.write(ringBytes);
    ring.close();
    QVERIFY(picture.open(QIODevice::ReadWrite));
    // The 200 bytes that remain, kept to compare with the file set aside later.
    const QByteArray pictureBytes = picture.read(200);
    picture.resize(200);
    picture.close();

    QVERIFY(server.start({"--state", dir.path()}));
    QVERIFY(server.log().contains("ring.dat is damaged"));
    QVERIFY(server.log().contains("picture.png is damaged"));
    QByteArray replay;
    auto b = server.join(&replay);
    QVERIFY(b);
    // Damage to both files leaves an empty room: only the two count lines.
    QCOMPARE(replay, QByteArray("300 2\r\n300 2\r\n")); // an empty room

    // The damaged files are kept as they were, and the next save does not touch them.
    b->send(strokes(3, 5).join());
    QCOMPARE(b->takeUntilPong(), QByteArray());
    // The desktop program's stop is expected to report -1 here, quibbo-server 0.
    QCOMPARE(server.stop(SIGTERM), desktop ? -1 : 0);
    const QStringList ringAside = QDir(dir.path()).entryList({"ring.dat.damaged-*"});
    const QStringList pictureAside = QDir(dir.path()).entryList({"picture.png.damaged-*"});
    // Exactly one aside copy for each file, though another save happened after the new strokes.
    QCOMPARE(ringAside.size(), 1);
    QCOMPARE(pictureAside.size(), 1);
    QFile keptRing(QDir(dir.path()).filePath(ringAside.first()));
    QVERIFY(keptRing.open(QIODevice::ReadOnly));
    // The aside ring must hold the damaged bytes as written above, unchanged.
    QCOMPARE(keptRing.readAll(), ringBytes);
    QFile keptPicture(QDir(dir.path()).filePath(pictureAside.first()));
    QVERIFY(keptPicture.open(QIODevice::ReadOnly));
    QCOMPARE(keptPicture.readAll(), pictureBytes);
}

void tst_ServerState::hostileFolderStartsEmpty_data()
{
    QTest::addColumn<QString>("name");
    // How HostileState puts the file in place.
    QTest::addColumn<Plant>("plant");
    QTest::newRow("PNG bomb") << "picture.png" << Plant::Bomb;
    QTest::newRow("picture.png of 16 GiB") << "picture.png" << Plant::Sparse;
    QTest::newRow("ring.dat of 16 GiB") << "ring.dat" << Plant::Sparse;
    QTest::newRow("picture.png links outside") << "picture.png" << Plant::LinkOutside;
    QTest::newRow("ring.dat links outside") << "ring.dat" << Plant::LinkOutside;
    QTest::newRow("picture.png a named pipe") << "picture.png" << Plant::Fifo;
}

void tst_ServerState::hostileFolderStartsEmpty()
{
    // The server starts on such a folder with an empty room, serves, and stays small: nothing
    // planted is read whole, inflated past the picture or followed.
    QFETCH(QString, name);
    QFETCH(Plant, plant);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    // The folder exists before the start, so the server meets the planted file rather than
    // creating the folder.
    const QString dir = root.filePath(QStringLiteral("state"));
    QVERIFY(QDir().mkpath(dir));
    const QByteArrayList before = strokes(40, 7);
    Canvas canvas;
    draw(canvas, before);
    HistoryRing ring;
    for (const QByteArray &line : before)
        ring.record(line);
    // A valid encoding of the 40 strokes, as a picture or as a ring depending on the file name.
    const QByteArray good =
        name == "picture.png" ? PngFile::encode(canvas.pixels()) : RingFile::encode(ring);
    // Outside the state folder, next to it in root; a link plant points here.
    const QString outside = root.filePath(name);
    QVERIFY(HostileState::plant(plant, QDir(dir).filePath(name), good, outside));

    ServerProcess server(serverProgram, false);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(server.start({"--state", dir}));
    // Kept only for the info line below, with no limit of its own.
    const qint64 startMs = clock.elapsed();
    QVERIFY2(server.log().contains(name.toUtf8() + " is damaged"), server.log().constData());
    QByteArray replay;
    auto client = server.join(&replay);
    QVERIFY(client);
    QCOMPARE(replay, QByteArray("300 2\r\n300 2\r\n")); // an empty room
    const QByteArrayList after = strokes(3, 8);
    client->send(after.join());
    QCOMPARE(client->takeUntilPong(), QByteArray());
    QByteArray newcomer;
    QVERIFY(server.join(&newcomer));
    QVERIFY(newcomer.contains(after.join()));

    // VmHWM is the peak resident set size that /proc reports for the process, in kB.
    const qint64 peakKb = ProcessFigures::statusKb(server.process().processId(), "VmHWM:");
    QVERIFY(peakKb > 0);
    qInfo("%s: listening after %lld ms, peak RSS %lld kB", QTest::currentDataTag(), startMs,
          peakKb);
    // Peak memory must stay below 64 MiB, which an inflated or fully read planted file would
    // exceed.
    QVERIFY2(peakKb < 64 * 1024, qPrintable(QStringLiteral("peak RSS %1 kB").arg(peakKb)));

    QCOMPARE(server.stop(SIGTERM), 0);
    const QStringList aside =
        QDir(dir).entryList({name + ".damaged-*"}, QDir::AllEntries | QDir::System | QDir::Hidden);
    QCOMPARE(aside.size(), 1);
    if (plant == Plant::LinkOutside) {
        // What was set aside is the link itself, moved and not followed.
        QVERIFY(QFileInfo(QDir(dir).filePath(aside.first())).isSymLink());
        QFile target(outside);
        QVERIFY(target.open(QIODevice::ReadOnly));
        // The file the link pointed to still holds the valid content planted in it.
        QCOMPARE(target.readAll(), good);
    }
    // The room was saved afresh in a file of its own.
    const QFileInfo saved(QDir(dir).filePath(name));
    // The new save is a regular file of its own, not the link or pipe that stood there.
    QVERIFY(saved.isFile() && !saved.isSymLink());
}

QTEST_GUILESS_MAIN(tst_ServerState)
#include "tst_serverstate.moc"
