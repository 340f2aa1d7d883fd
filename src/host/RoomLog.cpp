#include "RoomLog.h"

#include "LogCategories.h"
#include "LogText.h"
#include "gateway/MetricsEndpoint.h"
#include "gateway/WebGateway.h"
#include "session/Session.h"

namespace {

QString clientsText(int count)
{
    return count == 1 ? QStringLiteral("1 client") : QStringLiteral("%1 clients").arg(count);
}

QString why(DropReason reason)
{
    switch (reason) {
    case DropReason::LineTooLong:
        return QStringLiteral("line too long");
    case DropReason::Backlog:
        return QStringLiteral("backlog over its bound");
    case DropReason::Budget:
        return QStringLiteral("the server's output budget is spent");
    case DropReason::Idle:
        return QStringLiteral("sent nothing for the idle timeout");
    }
    return QString();
}

QString more(qint64 count, const char *what)
{
    return QStringLiteral("and %1 more %2 in the last second").arg(count).arg(QLatin1String(what));
}

} // namespace

RoomLog::RoomLog(Session &session, QObject *parent)
    : QObject(parent), m_session(session), m_turnedAway([](qint64 count) {
          qCWarning(logPeer).noquote() << more(count, "turned away");
      }),
      m_ended(
          [](qint64 count) { qCWarning(logPeer).noquote() << more(count, "ended by the server"); })
{
    connect(&session, &Session::listening, this, &RoomLog::onListening);
    connect(&session, &Session::shuttingDown, this,
            [](const QString &why) { qCInfo(logServer).noquote() << "shutting down:" << why; });
    connect(&session, &Session::peerJoined, this, [](int, const QString &address, int count) {
        qCInfo(logPeer).noquote() << LogText::escaped(address) << "joined; count" << count;
    });
    connect(&session, &Session::peerLeft, this, [](int, const QString &address, int count) {
        qCInfo(logPeer).noquote() << LogText::escaped(address) << "left; count" << count;
    });
    connect(&session, &Session::peerFailed, this,
            [](int, const QString &address, const QString &description) {
                qCInfo(logPeer).noquote() << LogText::escaped(address)
                                          << "left on an error:" << LogText::escaped(description);
            });
    connect(&session, &Session::peerDropped, this,
            [this](int, const QString &address, DropReason reason) {
                if (m_ended.admit())
                    qCWarning(logPeer).noquote()
                        << LogText::escaped(address) << "ended by the server:" << why(reason);
            });
    connect(&session, &Session::turnedAway, this,
            [this](const QString &address, const QString &why) {
                if (m_turnedAway.admit())
                    qCWarning(logPeer).noquote()
                        << LogText::escaped(address) << "turned away:" << LogText::escaped(why);
            });

    // Saves happen every second while people draw: worth a line only when asked for
    // (QT_LOGGING_RULES=quibbo.state.debug=true) or when one fails.
    connect(
        &session, &Session::stateSaved, this,
        [](const QStringList &files, const QString &dir, int) {
            qCDebug(logState).noquote()
                << QStringLiteral("saved %1 in %2").arg(files.join(QLatin1String(" and ")), dir);
        });
    connect(&session, &Session::stateSaveFailed, this, [](const QString &error) {
        qCWarning(logState).noquote() << "saving the room failed:" << error;
    });
    connect(&session, &Session::stateNothingSaved, this, [](StateFile, const QString &dir) {
        qCInfo(logState).noquote()
            << QStringLiteral("nothing saved in %1 yet; the room starts empty").arg(dir);
    });
    connect(&session, &Session::stateRestored, this, [](StateFile file, const QString &path, int) {
        qCInfo(logState).noquote()
            << (file == StateFile::Ring ? QStringLiteral("restored the room's history from")
                                        : QStringLiteral("restored the picture from"))
            << path;
    });
    connect(&session, &Session::stateDamaged, this,
            [](StateFile file, const QString &path, const QString &why, const QString &keptAs) {
                const QString fresh = file == StateFile::Ring
                                          ? QStringLiteral("starting with no history")
                                          : QStringLiteral("starting with a white picture");
                qCWarning(logState).noquote()
                    << QStringLiteral("%1 is damaged (%2); kept as %3; %4")
                           .arg(path, why, keptAs, fresh);
            });
}

void RoomLog::watch(WebGateway &gateway)
{
    connect(&gateway, &WebGateway::listening, this, [](quint16 port) {
        qCInfo(logServer).noquote()
            << QStringLiteral("browser page on port %1 (http://HOST:%1/)").arg(port);
    });
    connect(&gateway, &WebGateway::turnedAway, this,
            [this](const QString &peer, const QString &why) {
                if (m_turnedAway.admit())
                    qCWarning(logPeer).noquote()
                        << LogText::escaped(peer) << "turned away:" << LogText::escaped(why);
            });
    connect(&gateway, &WebGateway::peerEnded, this,
            [this](const QString &peer, const QString &why) {
                if (m_ended.admit())
                    qCWarning(logPeer).noquote() << LogText::escaped(peer)
                                                 << "ended by the server:" << LogText::escaped(why);
            });
}

void RoomLog::watch(MetricsEndpoint &metrics)
{
    connect(&metrics, &MetricsEndpoint::listening, this,
            [](const QHostAddress &address, quint16 port) {
                qCInfo(logServer).noquote()
                    << QStringLiteral("metrics on %1 port %2 (/metrics and /healthz)")
                           .arg(address.toString())
                           .arg(port);
            });
    // A scraper's mistakes are not the room's events: told only when asked for.
    connect(&metrics, &MetricsEndpoint::refused, this, [](const QString &peer, const QString &why) {
        qCDebug(logServer).noquote()
            << LogText::escaped(peer) << "refused:" << LogText::escaped(why);
    });
}

void RoomLog::stopped()
{
    qCInfo(logServer) << "stopped";
}

void RoomLog::onListening(quint16 port)
{
    const QHostAddress address = m_session.listenAddress();
    const QString where = address == QHostAddress(QHostAddress::Any)
                              ? QStringLiteral("every IPv4 and IPv6 address")
                              : address.toString();
    QString text = QStringLiteral("listening on %1, port %2").arg(where).arg(port);
    if (m_session.maxClients() > 0)
        text += QStringLiteral(", at most %1").arg(clientsText(m_session.maxClients()));
    qCInfo(logServer).noquote() << text;
}
