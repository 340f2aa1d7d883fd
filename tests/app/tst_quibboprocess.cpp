/*
 * Runs the quibbo executable named by QUIBBO_BIN as a child process and checks its command-line
 * behaviour from outside. It covers exit codes and output for version, help and bad options, and
 * help printed without a display. It also covers an immediate exit when the listen port is taken,
 * and network start-up as a server and as a legacy client. Without the variable every test is
 * skipped. Timeouts come from StartMs and WaitMs, and server start-up uses the ServerProcess and
 * LoopbackClient helpers.
 */
#include "../support/ServerProcess.h"
#include "app/StartupOptions.h"

#include <QProcess>
#include <QTcpServer>
#include <QtTest>

// The quibbo program started as a process: options, exit statuses and the network start.
class tst_QuibboProcess : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void exits_data();
    void exits();
    void helpNeedsNoDisplay_data();
    void helpNeedsNoDisplay();
    void listenFailureEndsAtOnce();
    void serverFromOptions();
    void legacyHostConnects();

private:
    QString program;
};

void tst_QuibboProcess::initTestCase()
{
    program = qEnvironmentVariable("QUIBBO_BIN");
    // QSKIP in initTestCase skips every test of the case; a path that is set but not executable
    // fails instead.
    if (program.isEmpty())
        QSKIP("QUIBBO_BIN is not set");
    QVERIFY(QFileInfo(program).isExecutable());
}

void tst_QuibboProcess::exits_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");

    // QUIBBO_PROJECT_VERSION must be a string literal, joined at compile time into the exact
    // expected line.
    QTest::newRow("version") << QStringList{"--version"} << 0
                             << "quibbo " QUIBBO_PROJECT_VERSION "\n"
                             << "";
    QTest::newRow("help") << QStringList{"--help"} << 0 << "--port N"
                          << "";
    // Status 2 marks bad usage. err is a fragment the error output must contain, here the quoted
    // port value that was refused.
    QTest::newRow("port 0 for a client") << QStringList{"--host", "h", "--port", "0"} << 2 << ""
                                         << "'0'";
    QTest::newRow("port 65536") << QStringList{"--host", "h", "--port", "65536"} << 2 << ""
                                << "65536";
    QTest::newRow("port abc") << QStringList{"--server", "--port=abc"} << 2 << ""
                              << "abc";
    QTest::newRow("unknown option") << QStringList{"--bogus"} << 2 << ""
                                    << "bogus";
}

void tst_QuibboProcess::exits()
{
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QProcess process;
    process.start(program, args);
    QVERIFY(process.waitForFinished(StartMs));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), status);
    const QString stdOut = QString::fromLocal8Bit(process.readAllStandardOutput());
    const QString stdErr = QString::fromLocal8Bit(process.readAllStandardError());
    if (status == 0) {
        // An expected text ending in a newline must match the whole output, as for --version;
        // otherwise it is a fragment, as for --help.
        QVERIFY2(out.endsWith('\n') ? stdOut == out : stdOut.contains(out), qPrintable(stdOut));
    } else {
        QVERIFY(stdOut.isEmpty());
        QVERIFY2(stdErr.contains(err), qPrintable(stdErr));
    }
}

void tst_QuibboProcess::helpNeedsNoDisplay_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("-h") << QStringList{"-h"};
    QTest::newRow("--help") << QStringList{"--help"};
    // -h still gives help after other valid options and before a stray word.
    QTest::newRow("-h after options") << QStringList{"--server", "--port", "4000", "-h"};
    QTest::newRow("-h before a word") << QStringList{"-h", "example.org"};
}

void tst_QuibboProcess::helpNeedsNoDisplay()
{
    // No display and no platform chosen: were a QApplication made, it would abort here.
    QFETCH(QStringList, args);
    QProcess process;
    process.setProcessEnvironment(headlessEnvironment());
    process.start(program, args);
    QVERIFY(process.waitForFinished(StartMs));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.readAllStandardError(), QByteArray());
    QCOMPARE(process.exitCode(), 0);
    const QString out = QString::fromLocal8Bit(process.readAllStandardOutput());
    QVERIFY2(out.startsWith(QLatin1String("Usage: quibbo ")), qPrintable(out));
    // The output must equal StartupOptions::helpText() exactly, so the help printed and the help
    // text in the code are the same.
    QCOMPARE(out, StartupOptions::helpText());
}

void tst_QuibboProcess::listenFailureEndsAtOnce()
{
    QTcpServer taken;
    // Holding the port on all addresses makes the program's own listen on it fail.
    QVERIFY(taken.listen(QHostAddress::Any));
    QProcess process;
    process.start(program, {"--server", "--port", QString::number(taken.serverPort())});
    QVERIFY(process.waitForFinished(StartMs));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 1);
    QCOMPARE(process.readAllStandardOutput(), QByteArray());
    // The reason, as one line; Qt's own start-up notes may stand before it.
    const QByteArrayList lines = process.readAllStandardError().split('\n');
    // A trailing newline leaves an empty last element, so at least two elements mean one complete
    // line. The element before the empty one must be the non-blank reason.
    QVERIFY(lines.size() >= 2);
    QCOMPARE(lines.last(), QByteArray());
    QVERIFY(!lines[lines.size() - 2].trimmed().isEmpty());
}

void tst_QuibboProcess::serverFromOptions()
{
    // --server --port 0: it listens on a port the system picks and names it in its log.
    ServerProcess server(program, true);
    QVERIFY2(server.start(), server.log().constData());
    QVERIFY(server.port() != 0);
    LoopbackClient client(server.port());
    QVERIFY(client.connected());
    // The count line, then the replay of the ring that ends with it.
    QTRY_COMPARE_WITH_TIMEOUT(client.received, QByteArray("300 2\r\n300 2\r\n"), WaitMs);
    QVERIFY(!client.gone());
}

void tst_QuibboProcess::legacyHostConnects()
{
    // The legacy form has the port fixed at 1300.
    QTcpServer server;
    // The test itself acts as the server on that fixed port, so it cannot run while another
    // process holds the port.
    if (!server.listen(QHostAddress::LocalHost, 1300))
        QSKIP("port 1300 is in use here");
    QProcess process;
    process.start(program, {"127.0.0.1"});
    QVERIFY(process.waitForStarted(StartMs));
    // A connection arriving shows that a single bare argument is taken as the host. The child is
    // killed once it has connected.
    QVERIFY(server.waitForNewConnection(StartMs));
    process.kill();
    process.waitForFinished(WaitMs);
}

QTEST_GUILESS_MAIN(tst_QuibboProcess)
#include "tst_quibboprocess.moc"
