/*
 * Checks how StartupOptions::parse turns an argument list into an action (Run, Help, Version or
 * Error), a role, a mode, a server text, a port and server-only settings such as flow limits,
 * state folder, replay, control socket and metrics. Each _data slot adds rows that its partner
 * slot fetches, parses once and compares field by field. The rows cover two grammars. In the
 * legacy rule the arguments, joined by single blanks, form a host name unless the text is exactly
 * /S in either case. In the rows, the named-option grammar takes over only when the first argument
 * starts with two dashes or is exactly -h. Further slots check that helpText lists every option of
 * optionTable, fits 79 columns and puts server options in a group of their own.
 */
#include "app/StartupOptions.h"

#include <QtTest>

#include <algorithm>

// The command line: the legacy whole-text rule and the named options.
class tst_StartupOptions : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs each slot that has a _data partner once for every row the partner adds, and the
    // slot reads that row's columns with QFETCH.
    void parse_data();
    void parse();
    void flowLimits_data();
    void flowLimits();
    void errors_data();
    void errors();
    void helpAndVersion();
    void answers_data();
    void answers();
    void helpListsTheTable_data();
    void helpListsTheTable();
    void helpFitsTheTerminal();
    void serverExtras();
    void metricsEndpoint_data();
    void metricsEndpoint();
};

using RoleChoice = StartupOptions::RoleChoice;

// Every row here must end in Run. Role and mode go into int columns so that the enum values can
// stream into QTest data.
void tst_StartupOptions::parse_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("role");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("server");
    QTest::addColumn<int>("port");

    // Each enum is cast to int once, and parse() compares int(options.role) against these values.
    const int none = int(RoleChoice::None), server = int(RoleChoice::Server),
              client = int(RoleChoice::Client);
    // With nothing to parse, the role stays None, the mode 0 and the server empty. The port is
    // 1300 in every legacy row, since the legacy rule has no way to name a port.
    QTest::newRow("empty") << QStringList{} << none << 0 << "" << 1300;
    QTest::newRow("one empty argument") << QStringList{""} << none << 0 << "" << 1300;
    // The switch matches in either case, and mode 1 goes with the server role in every row, while
    // client and None rows keep mode 0.
    QTest::newRow("/S") << QStringList{"/S"} << server << 1 << "" << 1300;
    QTest::newRow("/s") << QStringList{"/s"} << server << 1 << "" << 1300;
    // Anything but the exact switch is a host name, taken whole.
    QTest::newRow("/S trailing blank") << QStringList{"/S "} << client << 0 << "/S " << 1300;
    // The arguments are joined with one blank each, so an empty second argument still adds a
    // trailing blank and the text is no longer exactly /S.
    QTest::newRow("/S then empty arg") << QStringList{"/S", ""} << client << 0 << "/S " << 1300;
    QTest::newRow("-S") << QStringList{"-S"} << client << 0 << "-S" << 1300;
    QTest::newRow("/Sx") << QStringList{"/Sx"} << client << 0 << "/Sx" << 1300;
    // A number after /S is not read as a port: the joined text "/S 1300" is the host and the port
    // keeps its default.
    QTest::newRow("/S 1300") << QStringList{"/S", "1300"} << client << 0 << "/S 1300" << 1300;
    QTest::newRow("host") << QStringList{"localhost"} << client << 0 << "localhost" << 1300;
    QTest::newRow("address") << QStringList{"127.0.0.1"} << client << 0 << "127.0.0.1" << 1300;
    // Two words make one host text with a blank inside; the second word is never taken as a port.
    QTest::newRow("host and port word")
        << QStringList{"example.invalid", "2000"} << client << 0 << "example.invalid 2000" << 1300;
    // One dash does not start the named grammar, so the whole text is a host.
    QTest::newRow("single dash option is a host")
        << QStringList{"-server"} << client << 0 << "-server" << 1300;
    // Only the first argument chooses the grammar, so a later --server is just part of the host
    // text.
    QTest::newRow("option not first is a host")
        << QStringList{"x", "--server"} << client << 0 << "x --server" << 1300;
    // Only a first argument of exactly "-h" leaves the legacy rule.
    QTest::newRow("-h with a trailing blank") << QStringList{"-h "} << client << 0 << "-h " << 1300;
    QTest::newRow("-h not first") << QStringList{"x", "-h"} << client << 0 << "x -h" << 1300;
    QTest::newRow("-hx") << QStringList{"-hx"} << client << 0 << "-hx" << 1300;
    // With a single dash, -help is a host name, unlike --help.
    QTest::newRow("-help") << QStringList{"-help"} << client << 0 << "-help" << 1300;

    // From here each first argument starts with two dashes, so named options apply and the port
    // stays 1300 unless --port is given.
    QTest::newRow("--server") << QStringList{"--server"} << server << 1 << "" << 1300;
    // A value may follow as the next argument or after an equals sign; both forms appear in these
    // rows.
    QTest::newRow("--server --port")
        << QStringList{"--server", "--port", "4000"} << server << 1 << "" << 4000;
    QTest::newRow("--host --port")
        << QStringList{"--host", "x", "--port", "1234"} << client << 0 << "x" << 1234;
    // Options may come in any order, and 65535 is the top of the accepted range (65536 is refused
    // in errors_data).
    QTest::newRow("--port first") << QStringList{"--port=65535", "--host=h"} << client << 0 << "h"
                                  << 65535;
    // The smallest nonzero port is accepted, here given before the role.
    QTest::newRow("--port 1") << QStringList{"--port", "1", "--server"} << server << 1 << "" << 1;
    // A server on port 0 listens on a port the system picks.
    QTest::newRow("--server --port 0")
        << QStringList{"--server", "--port", "0"} << server << 1 << "" << 0;
    // The port-0 check waits until the whole line is read: the same --port=0 placed before --host
    // is refused in errors_data.
    QTest::newRow("--port 0 before --server")
        << QStringList{"--port=0", "--server"} << server << 1 << "" << 0;
    // Options without a role are the same as an empty command line; the port is kept.
    QTest::newRow("--port alone") << QStringList{"--port", "2000"} << none << 0 << "" << 2000;
}

// Each parse row must give Run with an empty errorText; role and mode are compared as ints to
// match the data columns.
void tst_StartupOptions::parse()
{
    QFETCH(QStringList, args);
    QFETCH(int, role);
    QFETCH(int, mode);
    QFETCH(QString, server);
    QFETCH(int, port);
    // The rows hold only the arguments, with no program name in front.
    const StartupOptions options = StartupOptions::parse(args);
    QCOMPARE(options.action, StartupOptions::Action::Run);
    QCOMPARE(int(options.role), role);
    QCOMPARE(int(options.Mode), mode);
    QCOMPARE(options.Server, server);
    QCOMPARE(options.Port, port);
    QVERIFY(options.errorText.isEmpty());
}

// Rows that must fail, each with a fragment the error text has to contain, usually the offending
// value or option so the message points at it.
void tst_StartupOptions::errors_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("mentions");

    // Port 0 is a server's alone: nothing can be joined there.
    QTest::newRow("port 0 for a client") << QStringList{"--host", "h", "--port", "0"} << "'0'";
    // The port-0 rule is applied after the role is known, so a port given before --host is still
    // judged against it.
    QTest::newRow("port 0 before the host") << QStringList{"--port=0", "--host=h"} << "'0'";
    // Without a role a nonzero port is accepted (parse_data), but 0 is refused.
    QTest::newRow("port 0 without a role") << QStringList{"--port", "0"} << "'0'";
    // 65536 is one past the largest port, so the accepted range is 0 to 65535, with 0 only for a
    // server.
    QTest::newRow("port 65536") << QStringList{"--server", "--port", "65536"} << "65536";
    QTest::newRow("port abc") << QStringList{"--host", "h", "--port", "abc"} << "abc";
    // A value joined by = is taken whole even when it starts with a dash, and then fails as a
    // port.
    QTest::newRow("port -5") << QStringList{"--server", "--port=-5"} << "-5";
    QTest::newRow("port 12x") << QStringList{"--server", "--port", "12x"} << "12x";
    // Blanks are not trimmed: " 80" fails where 80 would pass.
    QTest::newRow("port blank") << QStringList{"--server", "--port", " 80"} << "80";
    // An empty value after = counts as missing, the same as --port with nothing after it.
    QTest::newRow("port empty") << QStringList{"--server", "--port="} << "port";
    QTest::newRow("port missing value") << QStringList{"--server", "--port"} << "port";
    QTest::newRow("host missing value") << QStringList{"--host"} << "host";
    QTest::newRow("host empty") << QStringList{"--host="} << "host";
    // The mention leaves out the dashes, so the check holds whether or not the message prints
    // them.
    QTest::newRow("unknown option") << QStringList{"--colour", "red"} << "colour";
    QTest::newRow("unknown after good") << QStringList{"--server", "--bogus"} << "bogus";
    // Two roles together are refused, and the message names --server.
    QTest::newRow("both roles") << QStringList{"--server", "--host", "h"} << "--server";
    // In the named grammar a bare word is never a host; only --host gives one, so extra is
    // refused.
    QTest::newRow("stray word") << QStringList{"--server", "extra"} << "extra";
    // When given, --max-clients must be at least 1, although the parsed field is 0 when the option
    // is absent (see serverExtras).
    QTest::newRow("max-clients 0") << QStringList{"--server", "--max-clients", "0"} << "'0'";
    QTest::newRow("max-clients 2x") << QStringList{"--server", "--max-clients=2x"} << "2x";
    QTest::newRow("state empty") << QStringList{"--server", "--state="} << "--state";
    // Server-only options are refused for a client with a message naming --server; --max-clients
    // with no role at all gets the same message.
    QTest::newRow("state for a client") << QStringList{"--host", "h", "--state", "d"} << "--server";
    QTest::newRow("max-clients without role") << QStringList{"--max-clients", "3"} << "--server";
    // Replay values are matched exactly: ring is unknown and the capitalised Picture is refused
    // too.
    QTest::newRow("replay unknown") << QStringList{"--server", "--replay", "ring"} << "'ring'";
    QTest::newRow("replay in capitals") << QStringList{"--server", "--replay=Picture"} << "Picture";
    QTest::newRow("replay for a client")
        << QStringList{"--host", "h", "--replay", "picture"} << "--server";
    QTest::newRow("web-origin for a client")
        << QStringList{"--host", "h", "--web-origin", "https://a.example"} << "--web-origin";
    // Here the expected text is a whole phrase, so its wording is pinned, not just the option
    // name.
    QTest::newRow("control for a client")
        << QStringList{"--host", "h", "--control", "/run/q"} << "--control needs --server";
    // Several server options given to a client are reported together in a single message that
    // lists them.
    QTest::newRow("server options for a client")
        << QStringList{"--host", "h", "--state", "d", "--web", "8080", "--rate", "5"}
        << "--state, --web and --rate need --server";
    // An empty control path is refused like a missing one.
    QTest::newRow("control empty") << QStringList{"--server", "--control="} << "--control needs";
    // A second --control is an error rather than replacing the first.
    QTest::newRow("control twice") << QStringList{"--server", "--control", "a", "--control", "b"}
                                   << "--control given more than once";
    // A socket's path has at most 107 bytes.
    QTest::newRow("control path of 108 bytes")
        << QStringList{"--server", "--control", "/" + QString(107, QLatin1Char('c'))}
        << "at most 107 bytes";
    // Rate and burst accept only whole non-negative numbers, so -5, 1.5 and 1e3 all fail.
    QTest::newRow("rate -5") << QStringList{"--server", "--rate=-5"} << "'-5'";
    QTest::newRow("rate 1.5") << QStringList{"--server", "--rate", "1.5"} << "'1.5'";
    QTest::newRow("burst 1e3") << QStringList{"--server", "--burst", "1e3"} << "'1e3'";
    // Byte rates take plain digits; a unit suffix such as k is refused.
    QTest::newRow("rate-bytes 256k") << QStringList{"--server", "--rate-bytes", "256k"} << "256k";
    // Repeating a flow option is refused, as for --control.
    QTest::newRow("clear-interval twice")
        << QStringList{"--server", "--clear-interval", "1", "--clear-interval", "2"}
        << "--clear-interval given more than once";
    // Flow limits belong to the server, so a client given --rate is refused.
    QTest::newRow("rate for a client") << QStringList{"--host", "h", "--rate", "10"} << "--server";
    // Help is answered only for a line that parses: unknown options stay errors.
    QTest::newRow("--help with an unknown option") << QStringList{"--help", "--bogus"} << "bogus";
    QTest::newRow("-h with an unknown option") << QStringList{"-h", "--colour"} << "colour";
    QTest::newRow("-h with a missing value") << QStringList{"-h", "--port"} << "port";
    // -hq is read as the short options h and q bundled together, and the unknown q is named in
    // quotes.
    QTest::newRow("-h compacted with an unknown one") << QStringList{"--server", "-hq"} << "'q'";
}

// Each row gives the four numbers flowLimits() must return for the line.
void tst_StartupOptions::flowLimits_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QList<int>>("limits"); // rate, burst, rate-bytes, clear-interval

    // With no flow option given, flowLimits() must give 500, 2000, 262144 and 5.
    QTest::newRow("defaults") << QStringList{"--server"} << QList<int>{500, 2000, 262144, 5};
    // Zero is accepted for all four, unlike --max-clients, where 0 is refused.
    QTest::newRow("all off") << QStringList{"--server", "--rate=0", "--burst=0", "--rate-bytes=0",
                                            "--clear-interval=0"}
                             << QList<int>{0, 0, 0, 0};
    // A given option replaces only its own value; the others keep their defaults.
    QTest::newRow("some given") << QStringList{"--server", "--rate", "40", "--clear-interval", "60"}
                                << QList<int>{40, 2000, 262144, 60};
    // A rate-bytes of 100000000 is accepted and read back unchanged.
    QTest::newRow("largest") << QStringList{"--server", "--rate-bytes", "100000000"}
                             << QList<int>{500, 2000, 100000000, 5};
}

// The four fields of FlowLimiter::Limits are gathered into a list so that one comparison checks
// them all and prints both lists on a mismatch.
void tst_StartupOptions::flowLimits()
{
    QFETCH(QStringList, args);
    QFETCH(QList<int>, limits);
    const StartupOptions options = StartupOptions::parse(args);
    // The error text is printed on failure, so a refused line shows its reason rather than only
    // wrong numbers.
    QVERIFY2(options.errorText.isEmpty(), qPrintable(options.errorText));
    const FlowLimiter::Limits read = options.flowLimits();
    QCOMPARE((QList<int>{read.rate, read.burst, read.rateBytes, read.clearInterval}), limits);
}

// Each failing line must give Error, contain the expected fragment, fit on one line and leave the
// role at None even when a role option had been read.
void tst_StartupOptions::errors()
{
    QFETCH(QStringList, args);
    QFETCH(QString, mentions);
    const StartupOptions options = StartupOptions::parse(args);
    QCOMPARE(options.action, StartupOptions::Action::Error);
    QVERIFY2(options.errorText.contains(mentions), qPrintable(options.errorText));
    QVERIFY(!options.errorText.contains(QLatin1Char('\n')));
    QCOMPARE(options.role, RoleChoice::None);
}

// Checks that help and version are recognised, the version text and the content of helpText.
void tst_StartupOptions::helpAndVersion()
{
    QCOMPARE(StartupOptions::parse({"--help"}).action, StartupOptions::Action::Help);
    // Help is answered even after a role option.
    QCOMPARE(StartupOptions::parse({"--server", "--help"}).action, StartupOptions::Action::Help);
    QCOMPARE(StartupOptions::parse({"--version"}).action, StartupOptions::Action::Version);
    // The expected text is a fixed prefix and QUIBBO_PROJECT_VERSION joined by a blank, so the
    // macro must expand to a string literal for the concatenation to compile.
    QCOMPARE(StartupOptions::versionText(), QStringLiteral("quibbo " QUIBBO_PROJECT_VERSION));
    // The legacy form knows no switches but /S: "/?" is a host name.
    QCOMPARE(StartupOptions::parse({"/?"}).role, RoleChoice::Client);

    const QString help = StartupOptions::helpText();
    // Each name listed, including the legacy /S, must appear somewhere in the help.
    for (const char *option : {"--server", "--host", "--port", "--help", "--version", "/S"})
        QVERIFY2(help.contains(QLatin1String(option)), option);
    QVERIFY(help.endsWith(QLatin1Char('\n')));
    // What starts with no arguments: the settings dialog, not an unconnected window.
    QVERIFY(help.contains(QLatin1String("Without arguments the connection settings dialog")));
    QVERIFY(!help.contains(QLatin1String("unconnected")));
}

// Rows where the line asks for help or version; answers() checks that these results carry no role,
// server or error.
void tst_StartupOptions::answers_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("action");

    const int help = int(StartupOptions::Action::Help);
    const int version = int(StartupOptions::Action::Version);
    QTest::newRow("-h") << QStringList{"-h"} << help;
    QTest::newRow("--help") << QStringList{"--help"} << help;
    QTest::newRow("-h then --server") << QStringList{"-h", "--server"} << help;
    // After -h the rest is read as options, so a word that would be a legacy host is only a stray
    // word, and help is still the answer.
    QTest::newRow("-h then a word") << QStringList{"-h", "example.org"} << help;
    QTest::newRow("-h then an empty argument") << QStringList{"-h", ""} << help;
    QTest::newRow("-h after --server") << QStringList{"--server", "-h"} << help;
    QTest::newRow("--help after --host") << QStringList{"--host", "x", "--help"} << help;
    // Value and role checks give way to help: a port out of range, two roles, a stray word or
    // server options for a client do not turn it into an error, unlike the unknown options and
    // missing values in errors_data.
    QTest::newRow("--help over a bad port")
        << QStringList{"--server", "--port", "65536", "--help"} << help;
    QTest::newRow("--help over both roles")
        << QStringList{"--server", "--host", "h", "--help"} << help;
    QTest::newRow("--help over a stray word") << QStringList{"--server", "extra", "--help"} << help;
    QTest::newRow("--help over server options for a client")
        << QStringList{"--host", "h", "--state", "d", "-h"} << help;
    // When both are asked for, help is the answer.
    QTest::newRow("--help over --version") << QStringList{"--version", "--help"} << help;
    QTest::newRow("--version") << QStringList{"--version"} << version;
    // --version is answered even after a client's options.
    QTest::newRow("--version after --host") << QStringList{"--host", "h", "--version"} << version;
}

// A help or version result must leave the role None and Server empty, even when the line named a
// host.
void tst_StartupOptions::answers()
{
    QFETCH(QStringList, args);
    QFETCH(int, action);
    const StartupOptions options = StartupOptions::parse(args);
    QCOMPARE(int(options.action), action);
    QVERIFY2(options.errorText.isEmpty(), qPrintable(options.errorText));
    QCOMPARE(options.role, RoleChoice::None);
    QVERIFY(options.Server.isEmpty());
}

// Adds one row per option of StartupOptions::optionTable(), named by its OptionTable::synopsis, so
// every option in that table is checked against the help.
void tst_StartupOptions::helpListsTheTable_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("synopsis");
    QTest::addColumn<QString>("description");
    QTest::addColumn<bool>("takesValue");

    for (const QCommandLineOption &option : StartupOptions::optionTable().options()) {
        const QString synopsis = OptionTable::synopsis(option);
        // takesValue is true when the option has a value name, and helpListsTheTable then passes a
        // value after the option.
        QTest::newRow(qPrintable(synopsis))
            << option.names() << synopsis << option.description() << !option.valueName().isEmpty();
    }
}

void tst_StartupOptions::helpListsTheTable()
{
    // Every option of the table that sets up the parser is in --help, with its description.
    QFETCH(QStringList, names);
    QFETCH(QString, synopsis);
    QFETCH(QString, description);
    QFETCH(bool, takesValue);
    QVERIFY(!description.isEmpty());
    const QString help = StartupOptions::helpText();
    const QStringList lines = help.split(QLatin1Char('\n'));
    // A matching help line starts with two blanks and the synopsis, then either ends there, with
    // the description wrapped onto later lines, or continues after two more blanks.
    const auto line = std::find_if(lines.begin(), lines.end(), [&](const QString &text) {
        return text.startsWith(QLatin1String("  ") + synopsis + QLatin1String("  ")) ||
               text == QLatin1String("  ") + synopsis;
    });
    QVERIFY2(line != lines.end(), qPrintable(help));
    // Wrapped over lines, the description reads the same once the line breaks are blanks.
    QVERIFY2(help.simplified().contains(synopsis + QLatin1Char(' ') + description.simplified()),
             qPrintable(help));
    // And the parser takes each of its names.
    for (const QString &name : names) {
        // Single-letter names take one dash and longer names take two.
        const QString dashes = name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--");
        // --server comes first so the named grammar applies and server options are not refused for
        // lack of a role.
        QStringList args{QStringLiteral("--server"), dashes + name};
        // Each value-taking option gets the value 1, which may fail a range check; that is a
        // different error and is let through below.
        if (takesValue)
            args << QStringLiteral("1");
        const StartupOptions options = StartupOptions::parse(args);
        // Only an error that begins with "Unknown option" fails here; other errors, such as a
        // value out of range, pass.
        QVERIFY2(!options.errorText.startsWith(QLatin1String("Unknown option")),
                 qPrintable(options.errorText));
    }
}

// The help must keep every line within 79 characters with no trailing blank, and must print the
// server options after their own heading.
void tst_StartupOptions::helpFitsTheTerminal()
{
    const QString help = StartupOptions::helpText();
    // The help opens with the usage line showing both legacy forms.
    QVERIFY(help.startsWith(QLatin1String("Usage: quibbo [/S | HOST]\n")));
    for (const QString &line : help.split(QLatin1Char('\n')))
        QVERIFY2(line.size() <= 79 && !line.endsWith(QLatin1Char(' ')), qPrintable(line));
    // The server options are told apart from the client's, in a group of their own.
    const qsizetype group = help.indexOf(QLatin1String("\nServer options"));
    QVERIFY(group > 0);
    // The first name of each server option is looked up with two dashes and two leading blanks, so
    // that name must be its long form.
    for (const QCommandLineOption &option : ServerSettings::options())
        QVERIFY(help.indexOf(QLatin1String("  --") + option.names().first()) > group);
    // --host NAME is a client option, so its line comes before the heading.
    QVERIFY(help.indexOf(QLatin1String("  --host NAME")) < group);
}

void tst_StartupOptions::serverExtras()
{
    // A plain --server leaves the extras at their defaults: no state folder, a max-clients of 0
    // and line replay.
    const StartupOptions plain = StartupOptions::parse({"--server"});
    QVERIFY(plain.stateDir.isEmpty());
    QCOMPARE(plain.maxClients, 0);
    QCOMPARE(plain.replay, ReplayMode::Lines);
    const StartupOptions kept =
        StartupOptions::parse({"--server", "--state", "/srv/room", "--max-clients=5"});
    QCOMPARE(kept.action, StartupOptions::Action::Run);
    QCOMPARE(kept.role, RoleChoice::Server);
    QCOMPARE(kept.stateDir, QStringLiteral("/srv/room"));
    QCOMPARE(kept.maxClients, 5);
    QVERIFY(StartupOptions::helpText().contains(QLatin1String("--max-clients N")));
    QCOMPARE(StartupOptions::parse({"--server", "--replay", "picture"}).replay,
             ReplayMode::Picture);
    QCOMPARE(StartupOptions::parse({"--server", "--replay=lines"}).replay, ReplayMode::Lines);
    QVERIFY(StartupOptions::helpText().contains(QLatin1String("--replay")));
    // A control socket's undo-clear needs a picture, so a server with one draws.
    StartupOptions controlled =
        StartupOptions::parse({"--server", "--control", "/" + QString(106, QLatin1Char('c'))});
    QCOMPARE(controlled.action, StartupOptions::Action::Run);
    QCOMPARE(controlled.controlPath, "/" + QString(106, QLatin1Char('c')));
    controlled.window = false; // as quibbo-server
    // With the window off, only the control socket makes the server draw; the bare server below
    // draws nothing.
    QVERIFY(controlled.drawsPicture());
    StartupOptions bare = StartupOptions::parse({"--server"});
    bare.window = false;
    QVERIFY(!bare.drawsPicture());
}

// Accepted values are a bare port or :port, meaning loopback, or an address and port. IPv6 must be
// in brackets. Host names, scopes, signs, missing ports and ports above 65535 are refused.
void tst_StartupOptions::metricsEndpoint_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("address"); // empty: refused
    QTest::addColumn<int>("port");

    // Told no address, the metrics listen on loopback only.
    QTest::newRow("a port") << "9464"
                            << "127.0.0.1" << 9464;
    QTest::newRow("a colon and a port") << ":9464"
                                        << "127.0.0.1" << 9464;
    QTest::newRow("port 0") << "0"
                            << "127.0.0.1" << 0;
    // A numeric IPv4 address goes before the colon and the port.
    QTest::newRow("IPv4") << "192.0.2.7:80"
                          << "192.0.2.7" << 80;
    QTest::newRow("every IPv4 address") << "0.0.0.0:9464"
                                        << "0.0.0.0" << 9464;
    QTest::newRow("IPv6 in brackets") << "[::1]:9464"
                                      << "::1" << 9464;
    QTest::newRow("every IPv6 address") << "[::]:65535"
                                        << "::" << 65535;
    // Without brackets an IPv6 address is refused.
    QTest::newRow("IPv6 without brackets") << "::1:9464"
                                           << "" << 0;
    // Brackets are for IPv6 only, so an IPv4 address inside them is refused.
    QTest::newRow("IPv4 in brackets") << "[127.0.0.1]:9464"
                                      << "" << 0;
    QTest::newRow("a host name") << "localhost:9464"
                                 << "" << 0;
    // An address with no port is refused; only a bare number is read as a port alone.
    QTest::newRow("no port") << "127.0.0.1"
                             << "" << 0;
    QTest::newRow("an empty port") << "127.0.0.1:"
                                   << "" << 0;
    QTest::newRow("port 65536") << "65536"
                                << "" << 0;
    // A plus sign before the port is refused.
    QTest::newRow("a signed port") << ":+80"
                                   << "" << 0;
    // A zone index after % is refused even inside brackets.
    QTest::newRow("a scope") << "[fe80::1%eth0]:9464"
                             << "" << 0;
    // An empty value is refused rather than taken as a default.
    QTest::newRow("empty") << ""
                           << "" << 0;
}

// An accepted value must turn metrics on and give the row's address and port. A refused one must
// give Error with text starting "invalid --metrics" and the value in quotes.
void tst_StartupOptions::metricsEndpoint()
{
    QFETCH(QString, text);
    QFETCH(QString, address);
    QFETCH(int, port);
    const StartupOptions options = StartupOptions::parse({"--server", "--metrics", text});
    if (address.isEmpty()) {
        QCOMPARE(options.action, StartupOptions::Action::Error);
        QVERIFY2(options.errorText.startsWith(QStringLiteral("invalid --metrics '%1'").arg(text)),
                 qPrintable(options.errorText));
        return;
    }
    QCOMPARE(options.action, StartupOptions::Action::Run);
    QVERIFY(options.metrics);
    // The expected address is built by QHostAddress from the row's text and compared with the
    // parsed one.
    QCOMPARE(options.metricsAddress, QHostAddress(address));
    QCOMPARE(options.metricsPort, port);
    // Off unless asked for, and a server's option only.
    QVERIFY(!StartupOptions::parse({"--server"}).metrics);
    // The same accepted value is refused for a client, since --metrics belongs to the server.
    QCOMPARE(StartupOptions::parse({"--host", "h", "--metrics", text}).action,
             StartupOptions::Action::Error);
}

QTEST_GUILESS_MAIN(tst_StartupOptions)
#include "tst_startupoptions.moc"
