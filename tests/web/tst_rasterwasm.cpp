// The built raster.wasm, run under node as the browser page runs it, draws seeded random
// lines with the desktop's results, changed areas and pixels.
#include "../support/DesktopLine.h"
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

constexpr int Lines = 4000;
constexpr int PictureEvery = 250;

// The picture as the module keeps it: RGBA bytes, row after row.
QByteArray rgba(const Canvas &canvas)
{
    const Picture &picture = canvas.pixels();
    QByteArray bytes;
    bytes.reserve(picture.width() * picture.height() * 4);
    for (int y = 0; y < picture.height(); ++y) {
        const quint32 *row = picture.constScanLine(y);
        for (int x = 0; x < picture.width(); ++x) {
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
    QJsonArray lines;
    QByteArray pictures;
    int drawn = 0;
};

Session desktopSession(quint32 seed)
{
    QRandomGenerator random(seed);
    Canvas canvas;
    QSignalSpy changed(&canvas, &Canvas::pictureChanged);
    Session session;
    for (int i = 0; i < Lines; ++i) {
        const QByteArray line = WildLines::line(random);
        changed.clear();
        const int result = desktopDraw(canvas, line);
        session.drawn += result == 0 ? 1 : 0;
        QRect area;
        for (const QList<QVariant> &signal : changed)
            area |= signal.at(0).toRect();
        QJsonArray dirty;
        if (area.isNull())
            dirty = {0, 0, -1, -1};
        else
            dirty = {area.left(), area.top(), area.right(), area.bottom()};
        const bool picture = (i + 1) % PictureEvery == 0 || i == Lines - 1;
        session.lines.append(QJsonObject{{"text", QString::fromLatin1(line)},
                                         {"result", result},
                                         {"dirty", dirty},
                                         {"picture", picture}});
        if (picture)
            session.pictures += rgba(canvas);
    }
    return session;
}

struct NodeRun
{
    int exitCode = -1;
    QString output;
};

NodeRun runNode(const QString &node, const QString &folder)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(
        node, {QStringLiteral(QUIBBO_RASTER_CHECK), QStringLiteral(QUIBBO_RASTER_WASM), folder});
    if (!process.waitForFinished(240000))
        process.kill();
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAll())};
}

bool write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Writes the session's lines and the desktop's pictures to a folder and lets node draw them
// through the module and compare.
NodeRun checkUnderNode(const QString &node, const Session &session)
{
    QTemporaryDir folder;
    if (!folder.isValid() ||
        !write(folder.filePath(QStringLiteral("lines.json")),
               QJsonDocument(session.lines).toJson(QJsonDocument::Compact)) ||
        !write(folder.filePath(QStringLiteral("pictures.rgba")), session.pictures))
        return {-1, QStringLiteral("cannot write the session to a temporary folder")};
    return runNode(node, folder.path());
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

private:
    QString m_node;
};

void tst_RasterWasm::initTestCase()
{
    m_node = QStandardPaths::findExecutable(QStringLiteral("node"));
    if (m_node.isEmpty())
        QSKIP("node is not installed: the WebAssembly rasteriser cannot be run here");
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
    QVERIFY(session.drawn > Lines / 2);
    const NodeRun run = checkUnderNode(m_node, session);
    QVERIFY2(run.exitCode == 0, qPrintable(run.output));
    QVERIFY2(run.output.contains(QStringLiteral("equal: %1 lines").arg(Lines)),
             qPrintable(run.output));
}

void tst_RasterWasm::aDifferentPixelIsNoticed()
{
    // One pixel of the desktop's last picture changed: the check must name that picture.
    Session session = desktopSession(7);
    const int pixel = (100 * Canvas::Width + 200) * 4;
    const int last = int(session.pictures.size()) - Canvas::Width * Canvas::Height * 4;
    session.pictures[last + pixel] = char(~session.pictures.at(last + pixel));
    const NodeRun run = checkUnderNode(m_node, session);
    QVERIFY2(run.exitCode == 1, qPrintable(run.output));
    QVERIFY2(run.output.contains(QStringLiteral("line %1: pixel (200, 100)").arg(Lines - 1)),
             qPrintable(run.output));
}

QTEST_GUILESS_MAIN(tst_RasterWasm)
#include "tst_rasterwasm.moc"
