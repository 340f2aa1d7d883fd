// The built raster.wasm, run under node as the browser page runs it, draws seeded random
// lines with the desktop's results, changed areas and pixels, composes the desktop's lines
// and makes the desktop's gestures step for step.
#include "../support/ComposeCases.h"
#include "../support/DesktopLine.h"
#include "../support/GestureScripts.h"
#include "../support/WildLines.h"
#include "canvas/Canvas.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Number of seeded random lines each session draws; the node check must report exactly this many
// as equal, and more than half of them must draw.
constexpr int Lines = 4000;
// A picture is recorded after lines with index 249, 499 and so on up to 3999, which is also the
// last line, so a session holds 16 pictures.
constexpr int PictureEvery = 250;

// The picture as the module keeps it: RGBA bytes, row after row.
QByteArray rgba(const Canvas &canvas)
{
    const Picture &picture = canvas.pixels();
    QByteArray bytes;
    // Four bytes per pixel, so every picture is exactly width × height × 4 bytes long, which the
    // pixel test relies on to find where the last picture starts.
    bytes.reserve(picture.width() * picture.height() * 4);
    for (int y = 0; y < picture.height(); ++y) {
        const quint32 *row = picture.constScanLine(y);
        for (int x = 0; x < picture.width(); ++x) {
            // Each stored 32-bit pixel is split into bits 16–23, 8–15 and 0–7 in that order, and
            // the fourth byte is always 0xFF: 0x00123456 becomes 12 34 56 FF, and whatever sits in
            // the top byte is dropped.
            bytes += char(row[x] >> 16 & 0xFF);
            bytes += char(row[x] >> 8 & 0xFF);
            bytes += char(row[x] & 0xFF);
            bytes += char(0xFF);
        }
    }
    return bytes;
}

// The session for node: every line with the desktop's result and changed area, and the
// desktop's picture every PictureEvery lines and after the last.
struct Session
{
    // One JSON object per line, in drawing order, with its text, result, changed box and whether a
    // picture follows it.
    QJsonArray lines;
    // The recorded pictures laid end to end in the order of their lines, with no separators or
    // sizes.
    QByteArray pictures;
    // Counts the lines whose result was 0.
    int drawn = 0;
};

Session desktopSession(quint32 seed)
{
    // Seeded, so the same seed gives the same lines on every run.
    QRandomGenerator random(seed);
    Canvas canvas;
    // Records every pictureChanged emission, with its rectangle as the first argument.
    QSignalSpy changed(&canvas, &Canvas::pictureChanged);
    Session session;
    for (int i = 0; i < Lines; ++i) {
        const QByteArray line = WildLines::line(random);
        // Cleared before each line, so the spy holds only the signals this line caused.
        changed.clear();
        const int result = desktopDraw(canvas, line);
        session.drawn += result == 0 ? 1 : 0;
        QRect area;
        // The union of every rectangle the line reported; a line that reports none leaves the area
        // null.
        for (const QList<QVariant> &signal : changed)
            area |= signal.at(0).toRect();
        QJsonArray dirty;
        // With no change the box is 0, 0, -1, -1, the left, top, right and bottom an empty QRect
        // reports; otherwise right and bottom are inclusive, as QRect gives them.
        if (area.isNull())
            dirty = {0, 0, -1, -1};
        else
            dirty = {area.left(), area.top(), area.right(), area.bottom()};
        // True on every PictureEvery-th line and on the last one: i = 249 gives 250 % 250 == 0.
        const bool picture = (i + 1) % PictureEvery == 0 || i == Lines - 1;
        session.lines.append(QJsonObject{{"text", QString::fromLatin1(line)},
                                         {"result", result},
                                         {"dirty", dirty},
                                         {"picture", picture}});
        // Taken after the line is drawn, so each picture shows the canvas with that line applied.
        if (picture)
            session.pictures += rgba(canvas);
    }
    return session;
}

struct NodeRun
{
    // -1 stands for a run that did not end normally or whose files could not be written.
    int exitCode = -1;
    // Everything node printed, or the reason the session could not be written.
    QString output;
};

NodeRun runNode(const QString &node, const QString &folder)
{
    QProcess process;
    // Merged, so whatever node prints on either channel lands in the text the tests search and
    // show on failure.
    process.setProcessChannelMode(QProcess::MergedChannels);
    // Node gets the check script, the built module and the folder with the session files, in that
    // order.
    process.start(
        node, {QStringLiteral(QUIBBO_RASTER_CHECK), QStringLiteral(QUIBBO_RASTER_WASM), folder});
    // A four-minute limit; a run still going is killed, and a killed run does not end normally, so
    // it yields -1.
    if (!process.waitForFinished(240000))
        process.kill();
    // The exit code counts only after a normal exit; a crash or a kill gives -1.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAll())};
}

bool write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // True only when the file opens and every byte is written.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Writes the session's lines and the desktop's pictures to a folder and lets node draw them
// through the module and compare.
NodeRun checkUnderNode(const QString &node, const Session &session)
{
    // The folder and its files are removed when this function returns, which is after runNode has
    // waited for node to end.
    QTemporaryDir folder;
    // lines.json gets compact JSON and pictures.rgba the raw bytes; any failure returns -1 without
    // starting node.
    if (!folder.isValid() ||
        !write(folder.filePath(QStringLiteral("lines.json")),
               QJsonDocument(session.lines).toJson(QJsonDocument::Compact)) ||
        !write(folder.filePath(QStringLiteral("pictures.rgba")), session.pictures))
        return {-1, QStringLiteral("cannot write the session to a temporary folder")};
    return runNode(node, folder.path());
}

// One file for node, by itself in a folder.
NodeRun checkUnderNode(const QString &node, const QString &name, const QJsonArray &entries)
{
    QTemporaryDir folder;
    // Written in QJsonDocument's default indented form; the folder holds only this file.
    if (!folder.isValid() || !write(folder.filePath(name), QJsonDocument(entries).toJson()))
        return {-1, QStringLiteral("cannot write %1 to a temporary folder").arg(name)};
    return runNode(node, folder.path());
}

// Every compose case: the module's export, its arguments and the desktop's line.
QJsonArray composeEntries()
{
    QJsonArray entries;
    for (const ComposeCase &c : composeCases()) {
        QString call;
        QJsonArray args;
        // The case's kind picks the export; 'c' and 'p' send no arguments, and an unknown kind
        // leaves both call and args empty.
        switch (c.kind) {
        case 'c':
            call = QStringLiteral("qb_compose_clear");
            break;
        case 'p':
            call = QStringLiteral("qb_compose_ping");
            break;
        case 'f':
            call = QStringLiteral("qb_compose_freehand");
            // Freehand converts a and b to int and passes the rest as they are; the colour is
            // converted to double, a number type QJsonValue takes.
            args = {int(c.a), int(c.b), c.c, c.d, double(c.colour), c.pen};
            break;
        case 'l':
            call = QStringLiteral("qb_compose_line");
            args = {c.a, c.b, c.c, c.d, double(c.colour), c.pen};
            break;
        case 'e':
            call = QStringLiteral("qb_compose_ellipse");
            args = {c.a, c.b, c.c, c.aspect, double(c.colour), c.pen};
            break;
        case 'b':
            call = QStringLiteral("qb_compose_box");
            // The filled flag goes in as 1 or 0, between the four coordinates and the colour.
            args = {c.a, c.b, c.c, c.d, c.filled ? 1 : 0, double(c.colour), c.pen};
            break;
        }
        // line is the desktop's text for the same case, which node compares with what the export
        // produces.
        entries.append(QJsonObject{{"name", QString::fromLatin1(c.name)},
                                   {"call", call},
                                   {"args", args},
                                   {"line", QString::fromLatin1(desktopComposed(c))}});
    }
    return entries;
}

// Every gesture script: its steps and the desktop's outcome of each.
QJsonArray gestureEntries()
{
    QJsonArray entries;
    for (const GestureScript &script : gestureScripts()) {
        // The steps are parsed once and used both for the desktop's outcomes and for the JSON node
        // replays, so both sides run the same steps.
        const QList<GestureStep> steps = parsedSteps(script.steps);
        QJsonArray outcomes;
        // One outcome per step, in step order.
        for (const GestureOutcome &outcome : desktopOutcomes(steps))
            outcomes.append(outcomeJson(outcome));
        entries.append(QJsonObject{{"name", QString::fromLatin1(script.name)},
                                   {"steps", stepsJson(steps)},
                                   {"outcomes", outcomes}});
    }
    return entries;
}

} // namespace

class tst_RasterWasm : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void drawsLikeTheDesktop_data();
    void drawsLikeTheDesktop();
    void aDifferentPixelIsNoticed();
    void composesLikeTheDesktop();
    void gesturesLikeTheDesktop();
    void aDifferentLineIsNoticed();

private:
    // Path of the node executable found on PATH by initTestCase.
    QString m_node;
};

void tst_RasterWasm::initTestCase()
{
    // Without node on PATH every test is skipped instead of failed.
    m_node = QStandardPaths::findExecutable(QStringLiteral("node"));
    if (m_node.isEmpty())
        QSKIP("node is not installed: the WebAssembly rasteriser cannot be run here");
    // A missing module is a failure, with its path as the message.
    QVERIFY2(QFile::exists(QStringLiteral(QUIBBO_RASTER_WASM)), QUIBBO_RASTER_WASM);
}

void tst_RasterWasm::drawsLikeTheDesktop_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::newRow("seed 15") << 15u;
    QTest::newRow("seed 271") << 271u;
}

void tst_RasterWasm::drawsLikeTheDesktop()
{
    QFETCH(quint32, seed);
    const Session session = desktopSession(seed);
    // More than half of the random lines must draw with result 0, so the comparison covers real
    // drawing and not mostly refused lines.
    QVERIFY(session.drawn > Lines / 2);
    const NodeRun run = checkUnderNode(m_node, session);
    QVERIFY2(run.exitCode == 0, qPrintable(run.output));
    // The check prints how many lines it found equal; it must be all of them.
    QVERIFY2(run.output.contains(QStringLiteral("equal: %1 lines").arg(Lines)),
             qPrintable(run.output));
}

void tst_RasterWasm::aDifferentPixelIsNoticed()
{
    // One pixel of the desktop's last picture changed: the check must name that picture.
    Session session = desktopSession(7);
    // Byte offset of pixel x 200, y 100 within one picture, each row being Canvas::Width pixels of
    // 4 bytes; this needs the canvas wider than 200 and taller than 100.
    const int pixel = (100 * Canvas::Width + 200) * 4;
    // Start of the last picture: the bytes end with it, and each picture is Canvas::Width ×
    // Canvas::Height × 4 bytes.
    const int last = int(session.pictures.size()) - Canvas::Width * Canvas::Height * 4;
    // Bitwise NOT changes the byte whatever its value, so exactly that byte differs.
    session.pictures[last + pixel] = char(~session.pictures.at(last + pixel));
    const NodeRun run = checkUnderNode(m_node, session);
    QVERIFY2(run.exitCode == 1, qPrintable(run.output));
    // The last picture follows the line with index Lines - 1, so the mismatch must be reported
    // there, at the same pixel.
    QVERIFY2(run.output.contains(QStringLiteral("line %1: pixel (200, 100)").arg(Lines - 1)),
             qPrintable(run.output));
}

void tst_RasterWasm::composesLikeTheDesktop()
{
    const QJsonArray entries = composeEntries();
    // Every compose case must give exactly one entry.
    QCOMPARE(entries.size(), composeCases().size());
    const NodeRun run = checkUnderNode(m_node, QStringLiteral("compose.json"), entries);
    QVERIFY2(run.exitCode == 0, qPrintable(run.output));
    QVERIFY2(run.output.contains(QStringLiteral("equal: %1 composed lines").arg(entries.size())),
             qPrintable(run.output));
}

void tst_RasterWasm::gesturesLikeTheDesktop()
{
    const QJsonArray entries = gestureEntries();
    // steps counts every outcome, lines only those carrying a non-empty desktop line.
    int steps = 0;
    int lines = 0;
    for (const QJsonValue &entry : entries) {
        for (const QJsonValue &outcome : entry.toObject().value("outcomes").toArray()) {
            ++steps;
            lines += outcome.toObject().value("line").toString().isEmpty() ? 0 : 1;
        }
    }
    // More lines than scripts, so the check is made against lines actually sent and cannot pass on
    // empty outcomes alone.
    QVERIFY2(lines > entries.size(), qPrintable(QString::number(lines)));
    const NodeRun run = checkUnderNode(m_node, QStringLiteral("gestures.json"), entries);
    QVERIFY2(run.exitCode == 0, qPrintable(run.output));
    // The summary must name both the number of scripts and the total number of steps.
    QVERIFY2(run.output.contains(
                 QStringLiteral("equal: %1 gestures, %2 steps").arg(entries.size()).arg(steps)),
             qPrintable(run.output));
}

void tst_RasterWasm::aDifferentLineIsNoticed()
{
    // One character of one desktop line changed, in each file: the check must name the case.
    QJsonArray compose = composeEntries();
    // The last compose case is altered; this needs its line to contain " BF ", otherwise replace
    // leaves it as it was, node reports equal and the exit-code check fails.
    QJsonObject box = compose.last().toObject();
    box.insert("line",
               box.value("line").toString().replace(QStringLiteral(" BF "), QStringLiteral(" B ")));
    compose.replace(compose.size() - 1, box);
    NodeRun run = checkUnderNode(m_node, QStringLiteral("compose.json"), compose);
    QVERIFY2(run.exitCode == 1, qPrintable(run.output));
    // The mismatch must be reported at the very start, as the case's name and a colon.
    QVERIFY2(run.output.startsWith(box.value("name").toString() + QLatin1Char(':')),
             qPrintable(run.output));

    QJsonArray gestures = gestureEntries();
    QJsonObject first = gestures.first().toObject();
    QJsonArray outcomes = first.value("outcomes").toArray();
    // The third outcome of the first script, index 2; it must carry a line, and every '1' in it
    // becomes '2', so it differs only if it contains a '1'.
    QJsonObject step = outcomes.at(2).toObject();
    QVERIFY(!step.value("line").toString().isEmpty());
    step.insert("line", step.value("line").toString().replace(QLatin1Char('1'), QLatin1Char('2')));
    outcomes.replace(2, step);
    first.insert("outcomes", outcomes);
    gestures.replace(0, first);
    run = checkUnderNode(m_node, QStringLiteral("gestures.json"), gestures);
    QVERIFY2(run.exitCode == 1, qPrintable(run.output));
    // The report names the step by that same index, 2.
    QVERIFY2(run.output.startsWith(first.value("name").toString() + QStringLiteral(", step 2")),
             qPrintable(run.output));
}

QTEST_GUILESS_MAIN(tst_RasterWasm)
#include "tst_rasterwasm.moc"
