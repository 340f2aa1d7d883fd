// quibbo-server --timelapse on the journal of a real server's session (draw, clear, draw):
// a GIF whose frames Qt's own reader counts and whose last frame is the room's final picture,
// PNG frames the same, videos that ffprobe reads at the chosen length and size, and every way
// it refuses, with its exit status.
#include "../core/PictureSessions.h"
#include "../support/ServerProcess.h"
#include "protocol/MessageComposer.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {

// Result of one server run. status stays -2 when the run timed out and was killed, is -1 after a
// crash, and is otherwise the exit code; err holds standard error.
struct Run
{
    int status = -2;
    QByteArray err;
};

// Runs the binary named by QUIBBO_SERVER_BIN with the given arguments in the headless environment,
// waiting up to two minutes.
Run timelapse(const QStringList &args)
{
    QProcess process;
    process.setProcessEnvironment(headlessEnvironment());
    process.start(qEnvironmentVariable("QUIBBO_SERVER_BIN"), args);
    Run run;
    // On timeout the process is killed and waited for again so it does not outlive the QProcess;
    // err then stays empty.
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished(WaitMs);
        return run;
    }
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    // Standard error is read only after exit; the tests look for progress, summary and refusal
    // lines in it.
    run.err = process.readAllStandardError();
    return run;
}

// Enlarges each pixel to a scale-by-scale block with no smoothing and converts to RGB32, so the
// result can be compared pixel for pixel with frames read back in that format.
QImage scaledUp(const QImage &picture, int scale)
{
    return picture.scaled(picture.size() * scale, Qt::IgnoreAspectRatio, Qt::FastTransformation)
        .convertToFormat(QImage::Format_RGB32);
}

// ffprobe's "key=value" lines for the video's stream and container.
QMap<QByteArray, QByteArray> probed(const QString &path)
{
    QProcess probe;
    // ffprobe is asked for the first video stream's codec, width and height and the container's
    // duration, one key=value per line without section wrappers.
    probe.start(QStringLiteral("ffprobe"),
                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                 QStringLiteral("v:0"), QStringLiteral("-show_entries"),
                 QStringLiteral("stream=codec_name,width,height:format=duration"),
                 QStringLiteral("-of"), QStringLiteral("default=noprint_wrappers=1"), path});
    QMap<QByteArray, QByteArray> values;
    // If ffprobe does not finish within a minute the map is empty, and the later comparisons fail
    // on the missing keys.
    if (!probe.waitForFinished(60000))
        return values;
    for (const QByteArray &line : probe.readAllStandardOutput().split('\n')) {
        const qsizetype equals = line.indexOf('=');
        // Only lines with a key before the = are kept, and each value is trimmed of surrounding
        // whitespace.
        if (equals > 0)
            values.insert(line.left(equals), line.mid(equals + 1).trimmed());
    }
    return values;
}

} // namespace

class tst_Timelapse : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void gifShowsTheRoom();
    void pngFramesShowTheRoom();
    void videoHasItsLengthAndSize_data();
    void videoHasItsLengthAndSize();
    void refusals_data();
    void refusals();

private:
    // The server's state folder, holding the journal that every test reads.
    QTemporaryDir m_state;
    // Outputs of all tests, plus the target file and link that refusals() makes.
    QTemporaryDir m_out;
    // The second drawing rendered alone; because the clear came between the two drawings, it is
    // the room's final picture.
    QImage m_final;
    QImage m_first; // after the first drawing, before the clear
};

// Records one journal shared by all tests: a server with --state and --journal, one client that
// draws, clears and draws again, then a stop by SIGTERM that must exit with 0.
void tst_Timelapse::initTestCase()
{
    const QString server = qEnvironmentVariable("QUIBBO_SERVER_BIN");
    if (server.isEmpty())
        QSKIP("QUIBBO_SERVER_BIN is not set");
    QVERIFY(m_state.isValid() && m_out.isValid());
    ServerProcess room(server, false);
    QVERIFY2(room.start({QStringLiteral("--state"), m_state.path(), QStringLiteral("--journal")}),
             room.log().constData());
    auto drawer = room.join();
    QVERIFY(drawer);
    // Draw, clear, draw: 200 lines each, few enough colours for a GIF to keep them exactly.
    const QByteArray first = randomSession(61, 200, 0);
    const QByteArray second = randomSession(62, 200, 0);
    drawer->send(first);
    drawer->takeUntilPong();
    // The clear and the second drawing go in one send, with the clear first, so the second drawing
    // lands on an empty picture.
    drawer->send(Protocol::ComposeClear() + second);
    drawer->takeUntilPong();
    QCOMPARE(room.stop(SIGTERM), 0);
    // drawnFrom renders each session on its own, which gives the picture before the clear and the
    // final one.
    m_first = drawnFrom(first);
    m_final = drawnFrom(second);
}

void tst_Timelapse::gifShowsTheRoom()
{
    const QString gif = m_out.filePath(QStringLiteral("room.gif"));
    // Three seconds give 30 frames, which is ten a second. The scale is left at its default, and
    // the 962x542 size against the 481x271 PNG frame shows that default is 2.
    const Run run =
        timelapse({QStringLiteral("--timelapse"), m_state.path(), QStringLiteral("--out"), gif,
                   QStringLiteral("--seconds"), QStringLiteral("3")});
    QVERIFY2(run.status == 0, run.err.constData());
    // Not a terminal: a line at every tenth.
    for (int percent = 10; percent <= 100; percent += 10)
        QVERIFY2(run.err.contains("timelapse: " + QByteArray::number(percent) + "% ("),
                 run.err.constData());
    // The summary line names the file, the frame count and the size.
    QVERIFY(run.err.contains("wrote " + QFile::encodeName(gif) + ": 30 frames of 962x542"));

    QImageReader reader(gif, "gif");
    QVERIFY2(reader.canRead(), qPrintable(reader.errorString()));
    QCOMPARE(reader.imageCount(), 30);
    QImage frame;
    QList<QImage> frames;
    while (reader.read(&frame))
        frames.append(frame.convertToFormat(QImage::Format_RGB32));
    QCOMPARE(frames.size(), 30);
    QCOMPARE(frames.last().size(), QSize(962, 542));
    // The last frame must equal the final picture exactly, which relies on the palette holding
    // every colour of the sessions.
    QVERIFY(frames.last() == scaledUp(m_final, 2));
    // The first drawing shows on the way: some frame holds it whole, before the clear.
    QVERIFY(std::any_of(frames.begin(), frames.end(),
                        [&](const QImage &image) { return image == scaledUp(m_first, 2); }));
}

void tst_Timelapse::pngFramesShowTheRoom()
{
    // An --out path with no image ending gives a folder of numbered PNG frames.
    const QString folder = m_out.filePath(QStringLiteral("frames"));
    const Run run =
        timelapse({QStringLiteral("--timelapse"), m_state.path(), QStringLiteral("--out"), folder,
                   QStringLiteral("--seconds"), QStringLiteral("2"), QStringLiteral("--scale"),
                   QStringLiteral("1")});
    QVERIFY2(run.status == 0, run.err.constData());
    const QStringList files =
        QDir(folder).entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name);
    // Two seconds give 20 frames, again ten a second. The names are numbered from 1 with five
    // digits, so name order is frame order.
    QCOMPARE(files.size(), 20);
    QCOMPARE(files.first(), QStringLiteral("frame-00001.png"));
    QCOMPARE(files.last(), QStringLiteral("frame-00020.png"));
    const QImage last(QDir(folder).filePath(files.last()));
    // Scale 1 keeps the room's own size of 481x271.
    QCOMPARE(last.size(), QSize(481, 271));
    QVERIFY(last.convertToFormat(QImage::Format_RGB32) == m_final);
}

void tst_Timelapse::videoHasItsLengthAndSize_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("codecs");
    QTest::addColumn<int>("seconds");
    QTest::addColumn<int>("scale");
    QTest::addColumn<QSize>("size");
    // A webm may hold vp9 or vp8, and either is accepted.
    QTest::newRow("webm") << QStringLiteral("room.webm")
                          << QStringList{QStringLiteral("vp9"), QStringLiteral("vp8")} << 30 << 2
                          << QSize(962, 542);
    // H.264 in 4:2:0 wants even sides: 481 x 271 gets a pixel more each way.
    QTest::newRow("mp4, odd size")
        << QStringLiteral("room.mp4") << QStringList{QStringLiteral("h264")} << 4 << 1
        << QSize(482, 272);
}

void tst_Timelapse::videoHasItsLengthAndSize()
{
    QFETCH(QString, name);
    QFETCH(QStringList, codecs);
    QFETCH(int, seconds);
    QFETCH(int, scale);
    QFETCH(QSize, size);
    if (QStandardPaths::findExecutable(QStringLiteral("ffprobe")).isEmpty())
        QSKIP("ffprobe (Debian's ffmpeg) is not installed");
    const QString video = m_out.filePath(name);
    const Run run =
        timelapse({QStringLiteral("--timelapse"), m_state.path(), QStringLiteral("--out"), video,
                   QStringLiteral("--seconds"), QString::number(seconds), QStringLiteral("--scale"),
                   QString::number(scale)});
    // Exit status 1 with "no video module" means video output is unavailable in this build, so the
    // test skips instead of failing.
    if (run.status == 1 && run.err.contains("no video module"))
        QSKIP("no video module: FFmpeg's libraries were not found at build time");
    QVERIFY2(run.status == 0, run.err.constData());
    const QMap<QByteArray, QByteArray> values = probed(video);
    QVERIFY2(codecs.contains(QString::fromLatin1(values.value("codec_name"))),
             values.value("codec_name").constData());
    QCOMPARE(values.value("width").toInt(), size.width());
    QCOMPARE(values.value("height").toInt(), size.height());
    // A frame's length either way (the container's rounding).
    const double duration = values.value("duration").toDouble();
    QVERIFY2(qAbs(duration - seconds) <= 0.05, values.value("duration").constData());
}

// Each row gives the arguments, the exit status and a fragment of stderr. Status 1 marks a failure
// while reading the journal or writing the output, and 2 marks arguments refused as such.
void tst_Timelapse::refusals_data()
{
    QTest::addColumn<QStringList>("args"); // "STATE" and "OUT" stand for the folders
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("told");
    const QString state = QStringLiteral("STATE");
    const QString timelapse = QStringLiteral("--timelapse");
    const QString out = QStringLiteral("--out");
    // The output folder given as the state folder holds no journal.
    QTest::newRow("no journal") << QStringList{timelapse, QStringLiteral("OUT"), out,
                                               QStringLiteral("OUT/x.gif")}
                                << 1 << QByteArray("no journal in");
    // A --from of -0s leaves nothing in the span, and the run is refused with status 1.
    QTest::newRow("empty span") << QStringList{timelapse,
                                               state,
                                               out,
                                               QStringLiteral("OUT/x.gif"),
                                               QStringLiteral("--from"),
                                               QStringLiteral("-0s")}
                                << 1 << QByteArray("nothing to show: the journal in");
    // The missing none folder is not created for the file.
    QTest::newRow("cannot write") << QStringList{timelapse, state, out,
                                                 QStringLiteral("OUT/none/x.gif")}
                                  << 1 << QByteArray("cannot write");
    // link.gif is a symbolic link that refusals() makes to a file that must keep its content, so
    // the run must refuse to write through it.
    QTest::newRow("a link in the file's place")
        << QStringList{timelapse, state, out, QStringLiteral("OUT/link.gif")} << 1
        << QByteArray("cannot write");
    // The ending of --out chooses the format; .avi is not one of them and is refused as an
    // argument.
    QTest::newRow("unknown ending")
        << QStringList{timelapse, state, out, QStringLiteral("OUT/x.avi")} << 2
        << QByteArray("invalid --out 'OUT/x.avi'");
    QTest::newRow("no out") << QStringList{timelapse, state} << 2
                            << QByteArray("--timelapse needs --out FILE");
    QTest::newRow("scale 0") << QStringList{timelapse,
                                            state,
                                            out,
                                            QStringLiteral("OUT/x.gif"),
                                            QStringLiteral("--scale"),
                                            QStringLiteral("0")}
                             << 2 << QByteArray("invalid --scale '0'");
    QTest::newRow("seconds too many") << QStringList{timelapse,
                                                     state,
                                                     out,
                                                     QStringLiteral("OUT/x.gif"),
                                                     QStringLiteral("--seconds"),
                                                     QStringLiteral("3601")}
                                      << 2 << QByteArray("invalid --seconds '3601'");
    QTest::newRow("to before from") << QStringList{timelapse,
                                                   state,
                                                   out,
                                                   QStringLiteral("OUT/x.gif"),
                                                   QStringLiteral("--from"),
                                                   QStringLiteral("-1m"),
                                                   QStringLiteral("--to"),
                                                   QStringLiteral("-2m")}
                                    << 2 << QByteArray("--to must be later than --from");
    QTest::newRow("bad time") << QStringList{timelapse,
                                             state,
                                             out,
                                             QStringLiteral("OUT/x.gif"),
                                             QStringLiteral("--from"),
                                             QStringLiteral("yesterday")}
                              << 2 << QByteArray("invalid --from 'yesterday'");
    // --out without --timelapse is refused.
    QTest::newRow("out alone") << QStringList{out, QStringLiteral("OUT/x.gif")} << 2
                               << QByteArray("--out needs --timelapse");
    // Timelapse mode refuses the options of a running server, such as --port.
    QTest::newRow("with a server option") << QStringList{timelapse,
                                                         state,
                                                         out,
                                                         QStringLiteral("OUT/x.gif"),
                                                         QStringLiteral("--port"),
                                                         QStringLiteral("5000")}
                                          << 2 << QByteArray("takes no server options");
}

// For each row, a file named target holding "keep" and a link to it are made fresh, and the
// placeholders are replaced by the temporary folders. After the run, target must still read
// "keep".
void tst_Timelapse::refusals()
{
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QByteArray, told);
    // A link where the output goes, to a file that must stay as it is.
    const QString target = m_out.filePath(QStringLiteral("target"));
    QFile file(target);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("keep");
    file.close();
    // The old link is removed first because QFile::link fails when the name already exists.
    QFile::remove(m_out.filePath(QStringLiteral("link.gif")));
    QVERIFY(QFile::link(target, m_out.filePath(QStringLiteral("link.gif"))));
    for (QString &arg : args) {
        arg.replace(QStringLiteral("STATE"), m_state.path());
        arg.replace(QStringLiteral("OUT"), m_out.path());
    }
    // The expected text is encoded the way file names are, so that it matches the bytes the server
    // writes to stderr.
    told.replace("OUT", QFile::encodeName(m_out.path()));
    const Run run = timelapse(args);
    QCOMPARE(run.status, status);
    QVERIFY2(run.err.contains(told), run.err.constData());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("keep"));
}

QTEST_MAIN(tst_Timelapse)
#include "tst_timelapse.moc"
