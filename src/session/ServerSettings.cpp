/*
 * Declares the server's command-line options and reads them into the settings, checking each value
 * and how the options depend on one another. read stops at the first problem and returns it as a
 * message, or an empty string when everything is usable; fields read before the problem keep their
 * new values. The order of reading matters, because later checks look at fields set by earlier
 * ones: --web comes before --web-origin, --trust-proxy and the key files, the join key before
 * --tcp-allow, --state before --journal, and --journal before --journal-max-mb. Helpers parse
 * bounded whole numbers, browser origins and ADDRESS:PORT endpoints.
 */
#include "ServerSettings.h"

#include "KeyFile.h"
#include "net/PeerAddress.h"

#include <QCommandLineParser>
#include <QUrl>

#include <algorithm>
#include <tuple>

namespace {

// Each name is both the long option on the command line and the word put after "--" in the error
// messages.
const QString StateOption = QStringLiteral("state");
const QString MaxClientsOption = QStringLiteral("max-clients");
const QString IdleTimeoutOption = QStringLiteral("idle-timeout");
const QString ReplayOption = QStringLiteral("replay");
const QString WebOption = QStringLiteral("web");
const QString WebOriginOption = QStringLiteral("web-origin");
const QString MaxPerAddressOption = QStringLiteral("max-per-address");
const QString TrustProxyOption = QStringLiteral("trust-proxy");
const QString JoinKeyOption = QStringLiteral("join-key-file");
const QString ViewKeyOption = QStringLiteral("view-key-file");
const QString TcpAllowOption = QStringLiteral("tcp-allow");
const QString PeerLinesOption = QStringLiteral("peer-lines");

// The key on the first line of the option's file, or what is wrong; empty when not given.
QString readKey(const QCommandLineParser &parser, const QString &option, QByteArray *key)
{
    if (!parser.isSet(option))
        return QString();
    const QString path = parser.value(option);
    if (path.isEmpty())
        return QStringLiteral("--%1 needs a file").arg(option);
    QString why;
    const std::optional<QByteArray> read = KeyFile::read(path, &why);
    if (!read)
        return QStringLiteral("cannot use --%1 '%2': %3").arg(option, path, why);
    *key = *read;
    return QString();
}
const QString ControlOption = QStringLiteral("control");
const QString RateOption = QStringLiteral("rate");
const QString BurstOption = QStringLiteral("burst");
const QString RateBytesOption = QStringLiteral("rate-bytes");
const QString ClearIntervalOption = QStringLiteral("clear-interval");
const QString JournalOption = QStringLiteral("journal");
const QString JournalMaxOption = QStringLiteral("journal-max-mb");

// A whole number of at least `least` for `value`, or what is wrong with it (`expected` says
// what would be right).
QString readCount(const QCommandLineParser &parser, const QString &name, const QString &expected,
                  int *value, int least = 0)
{
    if (!parser.isSet(name))
        return QString();
    const QString text = parser.value(name);
    *value = wholeNumberIn(text, least, 100000000);
    if (*value < 0)
        return QStringLiteral("invalid --%1 '%2': expected %3").arg(name, text, expected);
    return QString();
}
const QString MetricsOption = QStringLiteral("metrics");

} // namespace

QList<QCommandLineOption> ServerSettings::options()
{
    // Every option takes a value except --journal, which is a bare switch; the first name of each
    // is the one the other methods test.
    return {
        QCommandLineOption(StateOption,
                           QStringLiteral("keep the picture and the replay in DIR across restarts"),
                           QStringLiteral("DIR")),
        QCommandLineOption(MaxClientsOption,
                           QStringLiteral("take at most N clients at a time (default no cap)"),
                           QStringLiteral("N")),
        QCommandLineOption(IdleTimeoutOption,
                           QStringLiteral("end a peer that has sent nothing for SECONDS, not even "
                                          "the keep-alive (default 200; 0: never)"),
                           QStringLiteral("SECONDS")),
        QCommandLineOption(ReplayOption,
                           QStringLiteral("what a newcomer gets: lines, the latest 501 lines "
                                          "(default), or picture, the whole picture drawn so far"),
                           QStringLiteral("MODE")),
        QCommandLineOption(WebOption,
                           QStringLiteral("serve the page that joins from a browser on PORT "
                                          "(http://HOST:PORT/, default off); 0 takes any "
                                          "free port, which the log names"),
                           QStringLiteral("PORT")),
        QCommandLineOption(WebOriginOption,
                           QStringLiteral("with --web: let pages of ORIGIN "
                                          "(https://draw.example.org) join too; repeatable "
                                          "(default: the page's own origin only)"),
                           QStringLiteral("ORIGIN")),
        QCommandLineOption(MaxPerAddressOption,
                           QStringLiteral("take at most N peers from one address at a time, TCP "
                                          "and browser alike (default 64; 0: no cap)"),
                           QStringLiteral("N")),
        QCommandLineOption(TrustProxyOption,
                           QStringLiteral("with --web: a browser connecting through the proxy at "
                                          "ADDRESS is taken to be at the last address the proxy "
                                          "names in X-Forwarded-For or Forwarded; repeatable "
                                          "(default: those headers are ignored)"),
                           QStringLiteral("ADDRESS")),
        QCommandLineOption(JoinKeyOption,
                           QStringLiteral("with --web: a browser joins only with the key on the "
                                          "first line of FILE (the link http://HOST:PORT/#key=KEY)"
                                          ", and TCP peers only from loopback and --tcp-allow "
                                          "networks (default: no key)"),
                           QStringLiteral("FILE")),
        QCommandLineOption(ViewKeyOption,
                           QStringLiteral("with --web: a browser with the key on the first line "
                                          "of FILE joins as a viewer, who sees everything and "
                                          "draws nothing (default: no viewers)"),
                           QStringLiteral("FILE")),
        QCommandLineOption(TcpAllowOption,
                           QStringLiteral("with --join-key-file: take TCP peers from the network "
                                          "CIDR (192.168.1.0/24) too; repeatable"),
                           QStringLiteral("CIDR")),
        QCommandLineOption(PeerLinesOption,
                           QStringLiteral("what peers may send: all, every line (the default "
                                          "without a join key), or drawing, only strokes, Clear "
                                          "all and the keep-alive (the default with one)"),
                           QStringLiteral("WHICH")),
        QCommandLineOption(ControlOption,
                           QStringLiteral("open the control socket PATH, owner-only, for "
                                          "quibbo-ctl: list, kick and ban peers, undo a Clear "
                                          "all (default none)"),
                           QStringLiteral("PATH")),
        QCommandLineOption(RateOption,
                           QStringLiteral("handle at most LINES lines a second of each peer, "
                                          "past its burst; a faster peer is read more slowly, "
                                          "never dropped (default 500; 0: no limit)"),
                           QStringLiteral("LINES")),
        QCommandLineOption(BurstOption,
                           QStringLiteral("let a peer send LINES lines at once above the rate "
                                          "(default 2000; 0: none)"),
                           QStringLiteral("LINES")),
        QCommandLineOption(RateBytesOption,
                           QStringLiteral("handle at most BYTES bytes a second of each peer, "
                                          "with a burst of as many seconds' worth as --burst "
                                          "gives lines (default 262144; 0: no limit)"),
                           QStringLiteral("BYTES")),
        QCommandLineOption(ClearIntervalOption,
                           QStringLiteral("let each peer's Clear all take effect at most once "
                                          "in SECONDS; what it sends after a sooner one waits "
                                          "(default 5; 0: no limit)"),
                           QStringLiteral("SECONDS")),
        QCommandLineOption(MetricsOption,
                           QStringLiteral("serve /metrics (Prometheus) and /healthz over HTTP "
                                          "(default off); a bare PORT listens on 127.0.0.1 "
                                          "only, an IPv6 ADDRESS goes in brackets; port 0 takes "
                                          "any free port, which the log names"),
                           QStringLiteral("[ADDRESS:]PORT")),
        QCommandLineOption(JournalOption,
                           QStringLiteral("with --state: keep every line the room takes, with "
                                          "its time and its peer, in DIR/journal/, for "
                                          "quibbo-ctl rewind and quibbo-server --timelapse "
                                          "(default off)")),
        QCommandLineOption(JournalMaxOption,
                           QStringLiteral("with --journal: keep at most N megabytes of it, the "
                                          "oldest removed first (default 1024)"),
                           QStringLiteral("N")),
    };
}

bool ServerSettings::anySet(const QCommandLineParser &parser)
{
    for (const QCommandLineOption &option : options()) {
        if (parser.isSet(option.names().first()))
            return true;
    }
    return false;
}

QString ServerSettings::read(const QCommandLineParser &parser)
{
    // Options that may appear only once; --web-origin, --trust-proxy and --tcp-allow are left out
    // because they are repeatable and read as lists below.
    for (const QString &name :
         {StateOption, MaxClientsOption, IdleTimeoutOption, ReplayOption, WebOption,
          MaxPerAddressOption, JoinKeyOption, ViewKeyOption, PeerLinesOption, ControlOption,
          RateOption, BurstOption, RateBytesOption, ClearIntervalOption, MetricsOption,
          JournalOption, JournalMaxOption}) {
        // values() lists every occurrence, so "--rate 5 --rate 6" is refused instead of one of the
        // two being taken.
        if (parser.values(name).size() > 1)
            return QStringLiteral("--%1 given more than once").arg(name);
    }
    if (parser.isSet(StateOption)) {
        stateDir = parser.value(StateOption);
        // An explicitly empty value such as --state "" is refused rather than read as no state
        // folder.
        if (stateDir.isEmpty())
            return QStringLiteral("--state needs a folder");
    }
    if (parser.isSet(MaxClientsOption)) {
        const QString text = parser.value(MaxClientsOption);
        // The lower bound of 1 refuses 0 here; having no cap is expressed by leaving the option
        // out.
        maxClients = wholeNumberIn(text, 1, 100000000);
        if (maxClients < 0)
            return QStringLiteral("invalid --max-clients '%1': expected a whole number of at "
                                  "least 1")
                .arg(text);
    }
    if (parser.isSet(IdleTimeoutOption)) {
        const QString text = parser.value(IdleTimeoutOption);
        // 0 is allowed and, as the help text says, means a peer is never ended for being idle.
        idleTimeout = wholeNumberIn(text, 0, 100000000);
        if (idleTimeout < 0)
            return QStringLiteral("invalid --idle-timeout '%1': expected a whole number of "
                                  "seconds, 0 for never")
                .arg(text);
    }
    if (parser.isSet(ReplayOption)) {
        const QString text = parser.value(ReplayOption);
        const std::optional<ReplayMode> mode = replayModeFromText(text);
        if (!mode)
            return QStringLiteral("invalid --replay '%1': expected lines or picture").arg(text);
        // Only the exact words "lines" and "picture" are taken, in lower case.
        replay = *mode;
    }
    if (parser.isSet(WebOption)) {
        const QString text = parser.value(WebOption);
        // 0 was refused before it meant "any free port", so no command line changes meaning.
        webPort = wholeNumberIn(text, 0, 65535);
        if (webPort < 0)
            return QStringLiteral("invalid --web '%1': expected a port from 0 to 65535").arg(text);
        // Set here so the checks for --web-origin, --trust-proxy and the key files below can see
        // it.
        web = true;
    }
    const QString noLimit = QStringLiteral(", 0 for no limit");
    // One entry per numeric option: its name, the wording of what it expects, and the field it
    // fills; the first option with a bad value ends reading with that option's message.
    for (const auto &[name, expected, value] :
         {std::tuple{RateOption, QStringLiteral("a whole number of lines a second") + noLimit,
                     &rate},
          std::tuple{BurstOption, QStringLiteral("a whole number of lines, 0 for none"), &burst},
          std::tuple{RateBytesOption, QStringLiteral("a whole number of bytes a second") + noLimit,
                     &rateBytes},
          std::tuple{ClearIntervalOption, QStringLiteral("a whole number of seconds") + noLimit,
                     &clearInterval}}) {
        const QString wrong = readCount(parser, name, expected, value);
        if (!wrong.isEmpty())
            return wrong;
    }
    for (const QString &text : parser.values(WebOriginOption)) {
        // Checked inside the loop, so it only fails when --web-origin is actually given.
        if (!web)
            return QStringLiteral("--web-origin needs --web");
        const QString origin = normalisedOrigin(text);
        if (origin.isEmpty())
            return QStringLiteral("invalid --web-origin '%1': expected an origin such as "
                                  "https://draw.example.org")
                .arg(text);
        if (!webOrigins.contains(origin))
            webOrigins << origin;
    }
    if (const QString wrong =
            readCount(parser, MaxPerAddressOption, QStringLiteral("a whole number, 0 for no cap"),
                      &maxPerAddress);
        !wrong.isEmpty())
        return wrong;
    for (const QString &text : parser.values(TrustProxyOption)) {
        if (!web)
            return QStringLiteral("--trust-proxy needs --web");
        const std::optional<QHostAddress> address = PeerAddress::parse(text.toLatin1());
        if (!address)
            return QStringLiteral("invalid --trust-proxy '%1': expected an IPv4 or IPv6 "
                                  "address such as 127.0.0.1 or ::1")
                .arg(text);
        // Addresses given twice in different spellings, such as "::1" and "0:0:0:0:0:0:0:1", are
        // compared as parsed addresses and kept once.
        if (!trustedProxies.contains(*address))
            trustedProxies << *address;
    }
    for (const QString &option : {JoinKeyOption, ViewKeyOption}) {
        // Tested before either file is opened, so a key file given without --web is refused
        // without being read.
        if (parser.isSet(option) && !web)
            return QStringLiteral("--%1 needs --web").arg(option);
    }
    if (const QString wrong = readKey(parser, JoinKeyOption, &joinKey); !wrong.isEmpty())
        return wrong;
    if (const QString wrong = readKey(parser, ViewKeyOption, &viewKey); !wrong.isEmpty())
        return wrong;
    // An empty join key skips the test, so two absent keys, both empty, are not taken as the same
    // key.
    if (!joinKey.isEmpty() && joinKey == viewKey)
        return QStringLiteral("--join-key-file and --view-key-file hold the same key: a viewer "
                              "could draw");
    for (const QString &text : parser.values(TcpAllowOption)) {
        // Relies on the join key having been read just above; without one, every --tcp-allow is
        // refused.
        if (joinKey.isEmpty())
            return QStringLiteral("--tcp-allow needs --join-key-file (without a join key "
                                  "TCP peers come from anywhere)");
        const std::optional<AddressRange> network = AddressRange::parse(text);
        if (!network)
            return QStringLiteral("invalid --tcp-allow '%1': expected a network such as "
                                  "192.168.1.0/24 or 2001:db8::/32")
                .arg(text);
        tcpAllow << *network;
    }
    if (parser.isSet(PeerLinesOption)) {
        const QString text = parser.value(PeerLinesOption);
        peerLines = peerLinesFromText(text);
        // An unknown word leaves peerLines empty, which is refused here.
        if (!peerLines)
            return QStringLiteral("invalid --peer-lines '%1': expected all or drawing").arg(text);
    }
    if (parser.isSet(ControlOption)) {
        controlPath = parser.value(ControlOption);
        if (controlPath.isEmpty())
            return QStringLiteral("--control needs a path");
        // Measured in bytes of the local 8-bit encoding, so a path with few characters but many
        // multibyte ones can still be too long.
        if (controlPath.toLocal8Bit().size() > MaxSocketPath)
            return QStringLiteral("invalid --control: a socket's path has at most %1 bytes")
                .arg(MaxSocketPath);
    }
    if (parser.isSet(MetricsOption)) {
        const QString text = parser.value(MetricsOption);
        // readEndpoint fills the address and port only when the whole text is valid.
        if (!readEndpoint(text, &metricsAddress, &metricsPort))
            return QStringLiteral("invalid --metrics '%1': expected PORT or ADDRESS:PORT "
                                  "([ADDRESS]:PORT for IPv6), the port from 0 to 65535")
                .arg(text);
        metrics = true;
    }
    if (parser.isSet(JournalOption)) {
        // Depends on --state having been read first; the journal is kept inside the state folder.
        if (stateDir.isEmpty())
            return QStringLiteral("--journal needs --state");
        journal = true;
    }
    if (parser.isSet(JournalMaxOption) && !journal)
        return QStringLiteral("--journal-max-mb needs --journal");
    // Runs even without the option, which leaves journalMaxMb at its default; given, it must be at
    // least 1.
    if (const QString wrong = readCount(parser, JournalMaxOption,
                                        QStringLiteral("a whole number of megabytes of at least 1"),
                                        &journalMaxMb, 1);
        !wrong.isEmpty())
        return wrong;
    return QString();
}

QString normalisedOrigin(const QString &text)
{
    // Only a scheme, a host and a port: a browser's Origin header never holds more.
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        url.host().isEmpty() || !url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment() ||
        !(url.path().isEmpty() || url.path() == QLatin1String("/")))
        return QString();
    const int standard = scheme == QLatin1String("https") ? 443 : 80;
    QString host = url.host(QUrl::FullyEncoded);
    if (host.contains(QLatin1Char(':')))
        host = QLatin1Char('[') + host + QLatin1Char(']'); // an IPv6 address
    QString origin = scheme + QLatin1String("://") + host;
    if (url.port(standard) != standard)
        origin += QLatin1Char(':') + QString::number(url.port());
    return origin;
}

int wholeNumberIn(const QString &text, int low, int high)
{
    // Nine digits at most keep toInt within int range, and only ASCII digits pass, so signs,
    // spaces and a decimal point are refused; leading zeros are fine, "0080" gives 80.
    if (text.isEmpty() || text.size() > 9 ||
        !std::all_of(text.begin(), text.end(), [](QChar c) { return c >= '0' && c <= '9'; }))
        return -1;
    const int value = text.toInt();
    // -1 marks every failure, which is why callers pass a low bound of 0 or more.
    return value >= low && value <= high ? value : -1;
}

bool readEndpoint(const QString &text, QHostAddress *address, int *port)
{
    // The port follows the last colon; without one the whole text is the port.
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    const int number = wholeNumberIn(text.mid(colon + 1), 0, 65535);
    if (number < 0)
        return false;
    // With colon at -1 the host is empty, and the address stays loopback.
    QString host = text.left(qMax<qsizetype>(colon, 0));
    QHostAddress where(QHostAddress::LocalHost);
    if (!host.isEmpty()) {
        // An IPv6 address holds colons of its own: only in brackets is its end certain.
        const bool bracketed = host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']'));
        // "[::1]:9100" splits at its last colon into "[::1]" and 9100, and the brackets are
        // stripped to "::1".
        if (bracketed)
            host = host.mid(1, host.size() - 2);
        if (!where.setAddress(host) || host.contains(QLatin1Char('%')) ||
            bracketed != (where.protocol() == QAbstractSocket::IPv6Protocol))
            return false;
    }
    *address = where;
    *port = number;
    return true;
}
