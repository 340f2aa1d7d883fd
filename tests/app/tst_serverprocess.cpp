// quibbo-server as a process: its options and exit statuses, what it links, the signals
// that stop it, the cap on clients, and its log.
#include "../core/PictureSessions.h"
#include "../support/ServerProcess.h"

#include <QDir>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QtTest>

// Runs the server program as a child process in each test and checks its exit codes and output
// streams, the libraries it maps, how signals stop it, the client cap and both log formats; the
// data functions add a row for the desktop program only when QUIBBO_BIN names one.
class tst_ServerProcess : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void linksNoWidgets();
    void loadsNoPlatformPlugin();
    void exits_data();
    void exits();
    void shortAndLongHelpAgree();
    void stateFolderUnusable_data();
    void stateFolderUnusable();
    void cannotListen();
    void portZeroTakesAFreePort_data();
    void portZeroTakesAFreePort();
    void signalStopsCleanly_data();
    void signalStopsCleanly();
    void capTurnsTheExtraPeerAway_data();
    void capTurnsTheExtraPeerAway();
    void logLines();
    void jsonLogLines();
    void replayModes_data();
    void replayModes();

private:
    // Path taken from QUIBBO_SERVER_BIN in initTestCase; every test starts this program, some
    // through ServerProcess.
    QString program;
    // May be empty: each data function adds its "quibbo --server" row only when this is set.
    QString desktopProgram;
};

void tst_ServerProcess::initTestCase()
{
    program = qEnvironmentVariable("QUIBBO_SERVER_BIN");
    desktopProgram = qEnvironmentVariable("QUIBBO_BIN");
    // Without the server path there is nothing to run, so the whole case is skipped rather than
    // failed.
    if (program.isEmpty())
        QSKIP("QUIBBO_SERVER_BIN is not set");
    // A path that is set but points at nothing runnable fails here instead of in every later test.
    QVERIFY(QFileInfo(program).isExecutable());
}

void tst_ServerProcess::linksNoWidgets()
{
    // ldd prints the shared libraries the binary would load, those it links directly and those
    // they pull in.
    QProcess ldd;
    ldd.start(QStringLiteral("ldd"), {program});
    // A machine without ldd skips this test; the other tests do not depend on it.
    if (!ldd.waitForStarted(StartMs))
        QSKIP("ldd is not available");
    QVERIFY(ldd.waitForFinished(StartMs));
    const QByteArray libraries = ldd.readAllStandardOutput();
    QVERIFY2(libraries.contains("libQt6Core"), libraries.constData()); // ldd did its work
    // Neither widgets nor Qt Gui, and so none of the display libraries Qt Gui brings.
    for (const char *name : {"libQt6Widgets", "libQt6Gui", "libX11", "libxcb", "libEGL", "libGL",
                             "libfontconfig", "libxkbcommon"})
        QVERIFY2(!libraries.contains(name),
                 qPrintable(QString::fromLatin1(name) + QLatin1Char('\n') +
                            QString::fromLocal8Bit(libraries)));
}

void tst_ServerProcess::loadsNoPlatformPlugin()
{
    // Running, drawing and saving the picture as PNG, with no display to be had and no
    // Qt Gui loaded; the file is still a PNG that Qt Gui reads.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    ServerProcess server(program, false);
    // Turns on the debug lines of quibbo.state so that the save of picture.png shows up in the
    // log.
    server.setLogRules(QStringLiteral("quibbo.state.debug=true")); // saves are debug lines
    QVERIFY(server.start({"--state", dir.path()}));
    auto a = server.join();
    QVERIFY(a);
    // One drawing message, checked only after the stop: the pixel at (50, 30) of the saved file
    // must come out red.
    a->send("130 10 10 100 50 BF 255 3\r\n");
    // An empty result means the server sent nothing back before the pong, so the message has been
    // handled.
    QCOMPARE(a->takeUntilPong(), QByteArray());
    // Waiting for the save means the PNG writing code has already run, so anything it had to load
    // is mapped by now.
    QVERIFY(server.waitForLog("picture.png"));
    // The maps of the live process also list libraries and plugins loaded at run time, which ldd
    // cannot see.
    QFile maps(QStringLiteral("/proc/%1/maps").arg(server.process().processId()));
    QVERIFY(maps.open(QIODevice::ReadOnly));
    const QByteArray mapped = maps.readAll();
    QVERIFY(mapped.contains("libQt6Core"));
    QVERIFY(!mapped.contains("libQt6Gui"));
    QVERIFY(!mapped.contains("libX11"));
    QVERIFY(!mapped.contains("libxcb"));
    QVERIFY(!mapped.contains("/platforms/"));
    QVERIFY(!mapped.contains("libQt6Widgets"));
    QVERIFY(!mapped.contains("libQt6XcbQpa"));
    // The stop must end with exit code 0 before the file is read back here with Qt Gui.
    QCOMPARE(server.stop(SIGTERM), 0);
    QImage picture(QDir(dir.path()).filePath(QStringLiteral("picture.png")));
    QCOMPARE(picture.size(), QSize(481, 271));
    QCOMPARE(picture.pixel(50, 30), qRgb(255, 0, 0));
}

void tst_ServerProcess::exits_data()
{
    // The columns are the arguments, the expected exit code, the expected standard output and a
    // piece the error line must hold.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");

    // This text ends in a newline, so exits() compares it with the whole of standard output
    // instead of searching for it.
    QTest::newRow("version") << QStringList{"--version"} << 0
                             << QStringLiteral("quibbo-server " QUIBBO_PROJECT_VERSION "\n") << "";
    QTest::newRow("help") << QStringList{"--help"} << 0 << "--max-clients N"
                          << "";
    QTest::newRow("-h") << QStringList{"-h"} << 0 << "Usage: quibbo-server [OPTION]..."
                        << "";
    // Help still wins when valid options come before it.
    QTest::newRow("-h after options")
        << QStringList{"--port", "4000", "--state", "d", "-h"} << 0 << "  --listen ADDRESS"
        << "";
    // Help also wins over a value the "port 65536" row shows is refused with status 2 on its own.
    QTest::newRow("--help over a bad value")
        << QStringList{"--port", "65536", "--help"} << 0 << "  -h, --help"
        << "";
    // An unknown option beats -h: the run fails with status 2 and prints no help.
    QTest::newRow("-h with an unknown option") << QStringList{"-h", "--server"} << 2 << ""
                                               << "server";
    QTest::newRow("port -1") << QStringList{"--port=-1"} << 2 << ""
                             << "'-1'";
    QTest::newRow("port 65536") << QStringList{"--port", "65536"} << 2 << ""
                                << "65536";
    // A leading plus sign is refused even though the number would be in range.
    QTest::newRow("port +80") << QStringList{"--port=+80"} << 2 << ""
                              << "+80";
    QTest::newRow("port missing") << QStringList{"--port"} << 2 << ""
                                  << "port";
    // --listen takes only a numeric address; a host name is refused, not resolved.
    QTest::newRow("listen name") << QStringList{"--listen", "example.org"} << 2 << ""
                                 << "example.org";
    QTest::newRow("listen 300.1.1.1") << QStringList{"--listen", "300.1.1.1"} << 2 << ""
                                      << "300.1.1.1";
    QTest::newRow("max-clients 0") << QStringList{"--max-clients", "0"} << 2 << ""
                                   << "'0'";
    QTest::newRow("max-clients -3") << QStringList{"--max-clients=-3"} << 2 << ""
                                    << "-3";
    // An empty value counts as an error of its own, not as a missing folder.
    QTest::newRow("state empty") << QStringList{"--state="} << 2 << ""
                                 << "--state";
    QTest::newRow("replay unknown") << QStringList{"--replay", "all"} << 2 << ""
                                    << "'all'";
    QTest::newRow("replay missing") << QStringList{"--replay"} << 2 << ""
                                    << "replay";
    // Naming an option twice is an error even when both values are valid.
    QTest::newRow("twice") << QStringList{"--port", "1", "--port", "2"} << 2 << ""
                           << "more than once";
    QTest::newRow("unknown option") << QStringList{"--server"} << 2 << ""
                                    << "server";
    QTest::newRow("metrics host name") << QStringList{"--metrics", "localhost:9464"} << 2 << ""
                                       << "'localhost:9464'";
    QTest::newRow("log-format unknown") << QStringList{"--log-format", "yaml"} << 2 << ""
                                        << "'yaml'";
    // A bare argument with no option before it is refused as well.
    QTest::newRow("argument") << QStringList{"/S"} << 2 << ""
                              << "/S";
}

void tst_ServerProcess::exits()
{
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QProcess process;
    process.setProcessEnvironment(headlessEnvironment());
    process.start(program, args);
    // Each row must end by itself within StartMs; nothing here stops the process.
    QVERIFY(process.waitForFinished(StartMs));
    // A normal exit is required so that a crash cannot pass as an exit code.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), status);
    const QString stdOut = QString::fromLocal8Bit(process.readAllStandardOutput());
    const QString stdErr = QString::fromLocal8Bit(process.readAllStandardError());
    if (status == 0) {
        // With out "--max-clients N", for example, any help text holding that option passes, while
        // the version row must match exactly.
        QVERIFY2(out.endsWith('\n') ? stdOut == out : stdOut.contains(out), qPrintable(stdOut));
        QVERIFY(stdErr.isEmpty());
    } else {
        // Errors must go to standard error alone.
        QVERIFY(stdOut.isEmpty());
        // One line naming what was wrong.
        QCOMPARE(stdErr.count('\n'), 1);
        QVERIFY(stdErr.endsWith('\n'));
        QVERIFY2(stdErr.contains(err), qPrintable(stdErr));
    }
}

void tst_ServerProcess::shortAndLongHelpAgree()
{
    // Holds the standard output of -h and then of --help, in that order.
    QByteArrayList outputs;
    for (const char *option : {"-h", "--help"}) {
        QProcess process;
        process.setProcessEnvironment(headlessEnvironment());
        process.start(program, {QString::fromLatin1(option)});
        QVERIFY(process.waitForFinished(StartMs));
        QCOMPARE(process.exitCode(), 0);
        outputs << process.readAllStandardOutput();
    }
    QVERIFY2(outputs.first().startsWith("Usage: quibbo-server "), outputs.first().constData());
    // Both spellings must give the same bytes, not merely a similar text.
    QCOMPARE(outputs.first(), outputs.last());
}

void tst_ServerProcess::stateFolderUnusable_data()
{
    // The program to run, and the arguments put before the common ones: "--server" turns the
    // desktop program into a server.
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("before");
    QTest::newRow("quibbo-server") << program << QStringList();
    if (!desktopProgram.isEmpty())
        QTest::newRow("quibbo --server") << desktopProgram << QStringList{"--server"};
}

void tst_ServerProcess::stateFolderUnusable()
{
    // A folder below a plain file can be neither made nor written, even by root.
    QFETCH(QString, program);
    QFETCH(QStringList, before);
    QTemporaryFile file;
    QVERIFY(file.open());
    // file.open() has created the file, so this path runs through a plain file and cannot exist.
    const QString dir = file.fileName() + QStringLiteral("/state");
    QProcess process;
    QProcessEnvironment environment = headlessEnvironment();
    // The offscreen platform lets the desktop program start with no display at all.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(environment);
    // Port 0 keeps the run from depending on a fixed free port; the error must come from the state
    // folder.
    process.start(program, before + QStringList{"--port", "0", "--state", dir});
    QVERIFY(process.waitForFinished(StartMs));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    // Status 1, not the 2 of a bad option: the arguments are valid and the failure comes while
    // running.
    QCOMPARE(process.exitCode(), 1);
    const QByteArray err = process.readAllStandardError();
    // The message must name the folder and say that it cannot be created.
    QVERIFY2(err.contains(dir.toLocal8Bit()) && err.contains("cannot be created"), err.constData());
}

void tst_ServerProcess::cannotListen()
{
    QTcpServer taken;
    // With no port given the OS picks a free one, which this server then holds for the rest of the
    // test.
    QVERIFY(taken.listen(QHostAddress::Any));
    QProcess process;
    process.setProcessEnvironment(headlessEnvironment());
    // The server is told to listen on exactly the port held above, on any address.
    process.start(program, {"--port", QString::number(taken.serverPort())});
    QVERIFY(process.waitForFinished(StartMs));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 1);
    const QByteArray err = process.readAllStandardError();
    // The last thing on standard error must be the reason, ending its line.
    QVERIFY2(err.endsWith("address in use\n"), err.constData());
}

void tst_ServerProcess::portZeroTakesAFreePort_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<bool>("desktop");
    QTest::newRow("quibbo-server") << program << false;
    if (!desktopProgram.isEmpty())
        QTest::newRow("quibbo --server") << desktopProgram << true;
}

// Given port 0, two servers at once each listen on a port of their own that the log names,
// and serve a room of their own there.
void tst_ServerProcess::portZeroTakesAFreePort()
{
    QFETCH(QString, program);
    QFETCH(bool, desktop);
    ServerProcess first(program, desktop);
    ServerProcess second(program, desktop);
    // The 0 asks for port 0; on failure the log so far is shown.
    QVERIFY2(first.start({}, 0), first.log().constData());
    QVERIFY2(second.start({}, 0), second.log().constData());
    // port() must give the real port each server took, since neither was given one.
    QVERIFY(first.port() != 0 && second.port() != 0);
    QVERIFY(first.port() != second.port());
    // The log must name the port taken, never the 0 that was asked for.
    QVERIFY(!first.log().contains("port 0"));
    auto a = first.join();
    auto b = second.join();
    QVERIFY(a && b);
    // A straight line, since its message starts with "110", sent only to the first server.
    a->send("110 1 2 3 4 0 1\r\n");
    QCOMPARE(a->takeUntilPong(), QByteArray());
    QCOMPARE(b->takeUntilPong(), QByteArray()); // the other room heard nothing
    QByteArray welcome;
    // A newcomer on the first server gets the line in its welcome, so that server kept it.
    QVERIFY(first.join(&welcome));
    QVERIFY2(welcome.contains("110 1 2 3 4 0 1\r\n"), welcome.constData());
}

void tst_ServerProcess::signalStopsCleanly_data()
{
    QTest::addColumn<int>("signalNumber");
    // The name the log has to print after "shutting down: ".
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("SIGTERM") << int(SIGTERM) << QByteArray("SIGTERM");
    QTest::newRow("SIGINT") << int(SIGINT) << QByteArray("SIGINT");
}

void tst_ServerProcess::signalStopsCleanly()
{
    QFETCH(int, signalNumber);
    QFETCH(QByteArray, name);
    ServerProcess server(program, false);
    QVERIFY(server.start());
    // Two clients, so that the stop has to close more than one connection.
    auto a = server.join();
    auto b = server.join();
    QVERIFY(a && b);
    // Either signal must lead to exit code 0, not to death by the signal.
    QCOMPARE(server.stop(signalNumber), 0);
    // Both clients must see their connection closed by the server.
    QVERIFY(a->waitForEnd());
    QVERIFY(b->waitForEnd());
    QVERIFY(server.log().contains("shutting down: " + name));
    QVERIFY(server.log().contains("stopped"));
}

void tst_ServerProcess::capTurnsTheExtraPeerAway_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<bool>("desktop");
    QTest::newRow("quibbo-server") << program << false;
    if (!desktopProgram.isEmpty())
        QTest::newRow("quibbo --server") << desktopProgram << true;
}

void tst_ServerProcess::capTurnsTheExtraPeerAway()
{
    QFETCH(QString, program);
    QFETCH(bool, desktop);
    ServerProcess server(program, desktop);
    // Room for two clients, both taken by a and b below.
    QVERIFY(server.start({"--max-clients", "2"}));
    auto a = server.join();
    auto b = server.join();
    QVERIFY(a && b);
    // The count line b's join sent to a; it reads 3 with two clients joined.
    QCOMPARE(a->takeUntilPong(), QByteArray("300 3\r\n"));

    // The third is closed at once, without a byte; the others hear of no new count.
    const qsizetype logged = server.log().size();
    // A bare connection with no join, used only to see what the server does with a third peer.
    LoopbackClient c(server.port());
    QVERIFY(c.waitForEnd());
    QCOMPARE(c.received, QByteArray());
    QVERIFY(server.waitForLog("turned away", logged));
    QCOMPARE(a->takeUntilPong(), QByteArray());
    QCOMPARE(b->takeUntilPong(), QByteArray());

    // Once one has left there is room again.
    const qsizetype beforeLeaving = server.log().size();
    b->close();
    // The log has to show the departure before the count line is expected at a.
    QVERIFY(server.waitForLog("left; count 2", beforeLeaving));
    // a hears the count drop from 3 to 2.
    QCOMPARE(a->takeUntilPong(), QByteArray("300 2\r\n"));
    QByteArray welcome;
    auto d = server.join(&welcome);
    QVERIFY(d);
    // The welcome opens and closes with the count line; the count is back to 3 with d in b's
    // place.
    QVERIFY2(welcome.startsWith("300 3\r\n") && welcome.endsWith("300 3\r\n"), welcome.constData());
    QCOMPARE(a->takeUntilPong(), QByteArray("300 3\r\n"));
}

void tst_ServerProcess::logLines()
{
    ServerProcess server(program, false);
    QVERIFY(server.start({"--listen", "127.0.0.1"}));
    auto a = server.join();
    QVERIFY(a);
    // 40000 bytes with no line end go past the limit, so the server ends a's connection.
    a->send(QByteArray(40000, 'x')); // over the line limit
    QVERIFY(a->waitForEnd());
    QVERIFY(server.waitForLog("ended by the server: line too long"));
    auto b = server.join();
    QVERIFY(b);
    b->close();
    // b joined and left cleanly, giving the "left" line that is counted below.
    QVERIFY(server.waitForLog("left; count 1"));
    QCOMPARE(server.stop(SIGTERM), 0);

    // One event a line, each with an ISO-8601 time and its category; no line per stroke.
    const QList<QByteArray> lines = server.log().trimmed().split('\n');
    // Each line is a UTC time to the millisecond, a level, a category under quibbo and a message.
    const QRegularExpression shape(QStringLiteral(
        R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z (info|warning) quibbo\.(server|peer|state): )"));
    for (const QByteArray &line : lines)
        QVERIFY2(shape.match(QString::fromUtf8(line)).hasMatch(), line.constData());
    const QByteArray log = server.log();
    QVERIFY(log.contains("quibbo.server: listening on 127.0.0.1, port " +
                         QByteArray::number(server.port())));
    // Peers are named by address and port, so the port varies and only the address is checked.
    QVERIFY(log.contains("quibbo.peer: 127.0.0.1:"));
    QVERIFY(log.contains(" joined; count 2"));
    QCOMPARE(lines.size(), 7); // listening, 2 joined, ended, left, shutting down, stopped

    // QT_LOGGING_RULES picks categories.
    ServerProcess filtered(program, false);
    // Turns off quibbo.peer at info level: the join and leave lines go, the server's lines stay.
    filtered.setLogRules(QStringLiteral("quibbo.peer.info=false"));
    QVERIFY(filtered.start());
    auto c = filtered.join();
    QVERIFY(c);
    QCOMPARE(filtered.stop(SIGTERM), 0);
    // The peer category is gone entirely, though a client did join.
    QVERIFY(!filtered.log().contains("quibbo.peer"));
    QVERIFY(filtered.log().contains("quibbo.server: shutting down"));
}

void tst_ServerProcess::jsonLogLines()
{
    ServerProcess server(program, false);
    QVERIFY(server.start({"--log-format", "json"}));
    auto a = server.join();
    QVERIFY(a);
    a->close();
    QVERIFY(server.waitForLog("left; count 1"));
    QCOMPARE(server.stop(SIGTERM), 0);

    // One object a line, the same four parts as a text line, nothing else on the line.
    const QList<QByteArray> lines = server.log().trimmed().split('\n');
    // Fewer lines than in logLines: one client joined and left, with no error in between.
    QCOMPARE(lines.size(), 5); // listening, joined, left, shutting down, stopped
    QStringList messages;
    for (const QByteArray &line : lines) {
        // Zero-initialised so that the error field can be read after parsing.
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(line, &error);
        QVERIFY2(error.error == QJsonParseError::NoError && document.isObject(), line.constData());
        const QJsonObject object = document.object();
        // keys() comes back sorted, so this checks for exactly these four keys and nothing more.
        QCOMPARE(object.keys(), (QStringList{"category", "level", "message", "time"}));
        QVERIFY(QDateTime::fromString(object["time"].toString(), Qt::ISODateWithMs).isValid());
        // Every event in this run is an info event.
        QCOMPARE(object["level"].toString(), QStringLiteral("info"));
        QVERIFY(object["category"].toString().startsWith(QLatin1String("quibbo.")));
        messages << object["message"].toString();
    }
    QVERIFY(messages.first().endsWith(QStringLiteral("port %1").arg(server.port())));
    // The second line is the join, led by the peer's address.
    QVERIFY(messages[1].startsWith(QLatin1String("127.0.0.1:")));
    QVERIFY(messages[1].endsWith(QLatin1String(" joined; count 2")));
    // The last line is the final one the server logs before exiting.
    QCOMPARE(messages.last(), QStringLiteral("stopped"));
}

void tst_ServerProcess::replayModes_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<bool>("desktop");
    // The value given to --replay.
    QTest::addColumn<QString>("mode");
    // Whether the server is stopped and started again between drawing and the newcomer's join.
    QTest::addColumn<bool>("restart");
    // Whether the newcomer's welcome has to redraw the session's picture exactly.
    QTest::addColumn<bool>("whole");
    QTest::newRow("picture") << program << false << "picture" << false << true;
    QTest::newRow("picture, restored") << program << false << "picture" << true << true;
    // In lines mode the welcome is expected not to redraw the whole session, as this row's false
    // demands.
    QTest::newRow("lines") << program << false << "lines" << false << false;
    if (!desktopProgram.isEmpty())
        QTest::newRow("picture, desktop") << desktopProgram << true << "picture" << false << true;
}

// A newcomer in picture mode draws exactly the server's picture, however much was drawn; the
// ring of lines does not reach that far back (so the comparison can fail).
void tst_ServerProcess::replayModes()
{
    QFETCH(QString, program);
    QFETCH(bool, desktop);
    QFETCH(QString, mode);
    QFETCH(bool, restart);
    QFETCH(bool, whole);
    QTemporaryDir state;
    QVERIFY(state.isValid());
    // The same options are used for both starts, so a restart reads the folder the first run saved
    // to.
    const QStringList options{"--replay", mode, "--state", state.path()};
    ServerProcess server(program, desktop);
    QVERIFY(server.start(options));
    const QByteArray session = randomSession(1300, 1500, 0);
    {
        auto drawer = server.join();
        QVERIFY(drawer);
        drawer->send(session);
        // The result is thrown away: the pong only shows that every message of the session has
        // been handled.
        drawer->takeUntilPong(); // the server has drawn everything
        const qsizetype logged = server.log().size();
        drawer->close();
        // Waiting for the departure keeps the drawer out of the newcomer's count.
        QVERIFY(server.waitForLog("left; count 1", logged));
    }
    if (restart) {
        // The stop has to save, since the restored run serves only what it finds in the folder.
        QCOMPARE(server.stop(SIGTERM), 0);
        QVERIFY(server.start(options));
    }
    QByteArray welcome;
    auto newcomer = server.join(&welcome);
    QVERIFY(newcomer);
    // The welcome ends with the count line for two participants.
    QVERIFY2(welcome.endsWith("300 2\r\n"), welcome.right(200).constData());
    // Only picture mode opens the welcome with a clear right after the count.
    QCOMPARE(welcome.startsWith("300 2\r\n100 Cls\r\n"), mode == QLatin1String("picture"));
    const QImage expected = drawnFrom(session);
    // The welcome is drawn like the session it replaces; the images must match exactly when the
    // row says whole.
    QCOMPARE(drawnFrom(welcome) == expected, whole);
}

QTEST_GUILESS_MAIN(tst_ServerProcess)
#include "tst_serverprocess.moc"
