#include "app/StartupOptions.h"

#include <QtTest>

// The command line: the legacy whole-text rule and the named options.
class tst_StartupOptions : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void errors_data();
    void errors();
    void helpAndVersion();
    void serverExtras();
};

using Role = StartupOptions::Role;

void tst_StartupOptions::parse_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("role");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("server");
    QTest::addColumn<int>("port");

    const int none = int(Role::None), server = int(Role::Server), client = int(Role::Client);
    QTest::newRow("empty") << QStringList{} << none << 0 << "" << 1300;
    QTest::newRow("one empty argument") << QStringList{""} << none << 0 << "" << 1300;
    QTest::newRow("/S") << QStringList{"/S"} << server << 1 << "" << 1300;
    QTest::newRow("/s") << QStringList{"/s"} << server << 1 << "" << 1300;
    // Anything but the exact switch is a host name, taken whole.
    QTest::newRow("/S trailing blank") << QStringList{"/S "} << client << 0 << "/S " << 1300;
    QTest::newRow("/S then empty arg") << QStringList{"/S", ""} << client << 0 << "/S " << 1300;
    QTest::newRow("-S") << QStringList{"-S"} << client << 0 << "-S" << 1300;
    QTest::newRow("/Sx") << QStringList{"/Sx"} << client << 0 << "/Sx" << 1300;
    QTest::newRow("/S 1300") << QStringList{"/S", "1300"} << client << 0 << "/S 1300" << 1300;
    QTest::newRow("host") << QStringList{"localhost"} << client << 0 << "localhost" << 1300;
    QTest::newRow("address") << QStringList{"127.0.0.1"} << client << 0 << "127.0.0.1" << 1300;
    QTest::newRow("host and port word")
        << QStringList{"example.invalid", "2000"} << client << 0 << "example.invalid 2000" << 1300;
    QTest::newRow("single dash option is a host")
        << QStringList{"-server"} << client << 0 << "-server" << 1300;
    QTest::newRow("option not first is a host")
        << QStringList{"x", "--server"} << client << 0 << "x --server" << 1300;

    QTest::newRow("--server") << QStringList{"--server"} << server << 1 << "" << 1300;
    QTest::newRow("--server --port")
        << QStringList{"--server", "--port", "4000"} << server << 1 << "" << 4000;
    QTest::newRow("--host --port")
        << QStringList{"--host", "x", "--port", "1234"} << client << 0 << "x" << 1234;
    QTest::newRow("--port first") << QStringList{"--port=65535", "--host=h"} << client << 0 << "h"
                                  << 65535;
    QTest::newRow("--port 1") << QStringList{"--port", "1", "--server"} << server << 1 << "" << 1;
    // Options without a role are the same as an empty command line; the port is kept.
    QTest::newRow("--port alone") << QStringList{"--port", "2000"} << none << 0 << "" << 2000;
}

void tst_StartupOptions::parse()
{
    QFETCH(QStringList, args);
    QFETCH(int, role);
    QFETCH(int, mode);
    QFETCH(QString, server);
    QFETCH(int, port);
    const StartupOptions options = StartupOptions::parse(args);
    QCOMPARE(options.action, StartupOptions::Action::Run);
    QCOMPARE(int(options.role), role);
    QCOMPARE(int(options.Mode), mode);
    QCOMPARE(options.Server, server);
    QCOMPARE(options.Port, port);
    QVERIFY(options.errorText.isEmpty());
}

void tst_StartupOptions::errors_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("mentions");

    QTest::newRow("port 0") << QStringList{"--server", "--port", "0"} << "'0'";
    QTest::newRow("port 65536") << QStringList{"--server", "--port", "65536"} << "65536";
    QTest::newRow("port abc") << QStringList{"--host", "h", "--port", "abc"} << "abc";
    QTest::newRow("port -5") << QStringList{"--server", "--port=-5"} << "-5";
    QTest::newRow("port 12x") << QStringList{"--server", "--port", "12x"} << "12x";
    QTest::newRow("port blank") << QStringList{"--server", "--port", " 80"} << "80";
    QTest::newRow("port empty") << QStringList{"--server", "--port="} << "port";
    QTest::newRow("port missing value") << QStringList{"--server", "--port"} << "port";
    QTest::newRow("host missing value") << QStringList{"--host"} << "host";
    QTest::newRow("host empty") << QStringList{"--host="} << "host";
    QTest::newRow("unknown option") << QStringList{"--colour", "red"} << "colour";
    QTest::newRow("unknown after good") << QStringList{"--server", "--bogus"} << "bogus";
    QTest::newRow("both roles") << QStringList{"--server", "--host", "h"} << "--server";
    QTest::newRow("stray word") << QStringList{"--server", "extra"} << "extra";
    QTest::newRow("max-clients 0") << QStringList{"--server", "--max-clients", "0"} << "'0'";
    QTest::newRow("max-clients 2x") << QStringList{"--server", "--max-clients=2x"} << "2x";
    QTest::newRow("state empty") << QStringList{"--server", "--state="} << "--state";
    QTest::newRow("state for a client") << QStringList{"--host", "h", "--state", "d"} << "--server";
    QTest::newRow("max-clients without role") << QStringList{"--max-clients", "3"} << "--server";
    QTest::newRow("replay unknown") << QStringList{"--server", "--replay", "ring"} << "'ring'";
    QTest::newRow("replay in capitals") << QStringList{"--server", "--replay=Picture"} << "Picture";
    QTest::newRow("replay for a client")
        << QStringList{"--host", "h", "--replay", "picture"} << "--server";
}

void tst_StartupOptions::errors()
{
    QFETCH(QStringList, args);
    QFETCH(QString, mentions);
    const StartupOptions options = StartupOptions::parse(args);
    QCOMPARE(options.action, StartupOptions::Action::Error);
    QVERIFY2(options.errorText.contains(mentions), qPrintable(options.errorText));
    QVERIFY(!options.errorText.contains(QLatin1Char('\n')));
    QCOMPARE(options.role, Role::None);
}

void tst_StartupOptions::helpAndVersion()
{
    QCOMPARE(StartupOptions::parse({"--help"}).action, StartupOptions::Action::Help);
    QCOMPARE(StartupOptions::parse({"--server", "--help"}).action, StartupOptions::Action::Help);
    QCOMPARE(StartupOptions::parse({"--version"}).action, StartupOptions::Action::Version);
    QCOMPARE(StartupOptions::versionText(), QStringLiteral("quibbo " QUIBBO_PROJECT_VERSION));
    // The legacy form knows no switches but /S: "/?" is a host name.
    QCOMPARE(StartupOptions::parse({"/?"}).role, Role::Client);

    const QString help = StartupOptions::helpText();
    for (const char *option : {"--server", "--host", "--port", "--help", "--version", "/S"})
        QVERIFY2(help.contains(QLatin1String(option)), option);
    QVERIFY(help.endsWith(QLatin1Char('\n')));
    // What starts with no arguments: the settings dialog, not an unconnected window.
    QVERIFY(help.contains(QLatin1String("Without arguments the connection settings dialog")));
    QVERIFY(!help.contains(QLatin1String("unconnected")));
}

void tst_StartupOptions::serverExtras()
{
    const StartupOptions plain = StartupOptions::parse({"--server"});
    QVERIFY(plain.stateDir.isEmpty());
    QCOMPARE(plain.maxClients, 0);
    QCOMPARE(plain.replay, ReplayMode::Lines);
    const StartupOptions kept =
        StartupOptions::parse({"--server", "--state", "/srv/room", "--max-clients=5"});
    QCOMPARE(kept.action, StartupOptions::Action::Run);
    QCOMPARE(kept.role, Role::Server);
    QCOMPARE(kept.stateDir, QStringLiteral("/srv/room"));
    QCOMPARE(kept.maxClients, 5);
    QVERIFY(StartupOptions::helpText().contains(QLatin1String("--max-clients N")));
    QCOMPARE(StartupOptions::parse({"--server", "--replay", "picture"}).replay,
             ReplayMode::Picture);
    QCOMPARE(StartupOptions::parse({"--server", "--replay=lines"}).replay, ReplayMode::Lines);
    QVERIFY(StartupOptions::helpText().contains(QLatin1String("--replay")));
}

QTEST_GUILESS_MAIN(tst_StartupOptions)
#include "tst_startupoptions.moc"
