#include "ServerSettings.h"

#include <QCommandLineParser>
#include <QUrl>

#include <algorithm>

namespace {

const QString StateOption = QStringLiteral("state");
const QString MaxClientsOption = QStringLiteral("max-clients");
const QString IdleTimeoutOption = QStringLiteral("idle-timeout");
const QString ReplayOption = QStringLiteral("replay");
const QString WebOption = QStringLiteral("web");
const QString WebOriginOption = QStringLiteral("web-origin");
const QString MetricsOption = QStringLiteral("metrics");

} // namespace

QList<QCommandLineOption> ServerSettings::options()
{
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
        QCommandLineOption(MetricsOption,
                           QStringLiteral("serve /metrics (Prometheus) and /healthz over HTTP "
                                          "(default off); a bare PORT listens on 127.0.0.1 "
                                          "only, an IPv6 ADDRESS goes in brackets; port 0 takes "
                                          "any free port, which the log names"),
                           QStringLiteral("[ADDRESS:]PORT")),
    };
}

bool ServerSettings::anySet(const QCommandLineParser &parser)
{
    return parser.isSet(StateOption) || parser.isSet(MaxClientsOption) ||
           parser.isSet(IdleTimeoutOption) || parser.isSet(ReplayOption) ||
           parser.isSet(WebOption) || parser.isSet(WebOriginOption) || parser.isSet(MetricsOption);
}

QString ServerSettings::read(const QCommandLineParser &parser)
{
    for (const QString &name : {StateOption, MaxClientsOption, IdleTimeoutOption, ReplayOption,
                                WebOption, MetricsOption}) {
        if (parser.values(name).size() > 1)
            return QStringLiteral("--%1 given more than once").arg(name);
    }
    if (parser.isSet(StateOption)) {
        stateDir = parser.value(StateOption);
        if (stateDir.isEmpty())
            return QStringLiteral("--state needs a folder");
    }
    if (parser.isSet(MaxClientsOption)) {
        const QString text = parser.value(MaxClientsOption);
        maxClients = wholeNumberIn(text, 1, 100000000);
        if (maxClients < 0)
            return QStringLiteral("invalid --max-clients '%1': expected a whole number of at "
                                  "least 1")
                .arg(text);
    }
    if (parser.isSet(IdleTimeoutOption)) {
        const QString text = parser.value(IdleTimeoutOption);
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
        replay = *mode;
    }
    if (parser.isSet(WebOption)) {
        const QString text = parser.value(WebOption);
        // 0 was refused before it meant "any free port", so no command line changes meaning.
        webPort = wholeNumberIn(text, 0, 65535);
        if (webPort < 0)
            return QStringLiteral("invalid --web '%1': expected a port from 0 to 65535").arg(text);
        web = true;
    }
    for (const QString &text : parser.values(WebOriginOption)) {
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
    if (parser.isSet(MetricsOption)) {
        const QString text = parser.value(MetricsOption);
        if (!readEndpoint(text, &metricsAddress, &metricsPort))
            return QStringLiteral("invalid --metrics '%1': expected PORT or ADDRESS:PORT "
                                  "([ADDRESS]:PORT for IPv6), the port from 0 to 65535")
                .arg(text);
        metrics = true;
    }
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
    if (text.isEmpty() || text.size() > 9 ||
        !std::all_of(text.begin(), text.end(), [](QChar c) { return c >= '0' && c <= '9'; }))
        return -1;
    const int value = text.toInt();
    return value >= low && value <= high ? value : -1;
}

bool readEndpoint(const QString &text, QHostAddress *address, int *port)
{
    // The port follows the last colon; without one the whole text is the port.
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    const int number = wholeNumberIn(text.mid(colon + 1), 0, 65535);
    if (number < 0)
        return false;
    QString host = text.left(qMax<qsizetype>(colon, 0));
    QHostAddress where(QHostAddress::LocalHost);
    if (!host.isEmpty()) {
        // An IPv6 address holds colons of its own: only in brackets is its end certain.
        const bool bracketed = host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']'));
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
