#include "RoomLog.h"

#include "LogCategories.h"
#include "LogText.h"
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

QString heldFor(FlowLimit cause, const FlowLimiter::Limits &limits)
{
    switch (cause) {
    case FlowLimit::Lines:
        return QStringLiteral("more than %1 lines a second").arg(limits.rate);
    case FlowLimit::Bytes:
        return QStringLiteral("more than %1 bytes a second").arg(limits.rateBytes);
    case FlowLimit::Clears:
        return QStringLiteral("Clear all again within %1 s").arg(limits.clearInterval);
    }
    return QString();
}

QString seconds(double value)
{
    return QString::number(value, 'f', 1) + QStringLiteral(" s");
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
          [](qint64 count) { qCWarning(logPeer).noquote() << more(count, "ended by the server"); }),
      m_spells([](const QString &address, int spells, double held) {
          qCWarning(logPeer).noquote() << LogText::escaped(address)
                                       << QStringLiteral("throttled %1 more times, held %2 in all")
                                              .arg(spells)
                                              .arg(seconds(held));
      })
{
    connect(&session, &Session::listening, this, &RoomLog::onListening);
    connect(&session, &Session::shuttingDown, this,
            [](const QString &why) { qCInfo(logServer).noquote() << "shutting down:" << why; });
    connect(&session, &Session::peerJoined, this, [](int, const QString &address, int count) {
        qCInfo(logPeer).noquote() << LogText::escaped(address) << "joined; count" << count;
    });
    // A peer's spells are summed up before the line that it has gone.
    connect(&session, &Session::peerLeft, this, [this](int id, const QString &, int) {
        m_spells.forget(id);
        m_spellFrom.remove(id);
    });
    connect(&session, &Session::peerFailed, this, [this](int id, const QString &, const QString &) {
        m_spells.forget(id);
        m_spellFrom.remove(id);
    });
    connect(&session, &Session::peerDropped, this, [this](int id, const QString &, DropReason) {
        m_spells.forget(id);
        m_spellFrom.remove(id);
    });
    connect(&session, &Session::peerThrottled, this, &RoomLog::onThrottled);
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

    connect(&session, &Session::stateSaved, this,
            [](const QStringList &files, const QString &dir, int histPos) {
                qCInfo(logState).noquote() << QStringLiteral("saved %1 in %2 (HistPos %3)")
                                                  .arg(files.join(QLatin1String(" and ")), dir)
                                                  .arg(histPos);
            });
    connect(&session, &Session::stateSaveFailed, this,
            [](const QString &error) { qCWarning(logState).noquote() << error; });
    connect(&session, &Session::stateNothingSaved, this, [](StateFile, const QString &dir) {
        qCInfo(logState).noquote()
            << QStringLiteral("no saved ring in %1; starting empty").arg(dir);
    });
    connect(&session, &Session::stateRestored, this,
            [](StateFile file, const QString &path, int histPos) {
                if (file == StateFile::Ring)
                    qCInfo(logState).noquote()
                        << QStringLiteral("restored the ring from %1 (HistPos %2)")
                               .arg(path)
                               .arg(histPos);
                else
                    qCInfo(logState).noquote() << "restored the picture from" << path;
            });
    connect(&session, &Session::stateDamaged, this,
            [](StateFile file, const QString &path, const QString &why, const QString &keptAs) {
                const QString fresh = file == StateFile::Ring
                                          ? QStringLiteral("starting with an empty ring")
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

void RoomLog::stopped()
{
    qCInfo(logServer) << "stopped";
}

void RoomLog::onThrottled(int id, bool started)
{
    const QString address = m_session.peerAddress(id);
    if (started) {
        m_spellFrom.insert(id, m_session.throttledSeconds(id));
        if (m_spells.started(id, address)) {
            qCWarning(logPeer).noquote()
                << LogText::escaped(address)
                << "throttled:" << heldFor(m_session.throttleCause(id), m_session.flowLimits());
        }
        return;
    }
    const double held = m_session.throttledSeconds(id) - m_spellFrom.take(id);
    if (m_spells.ended(id, held))
        qCWarning(logPeer).noquote()
            << LogText::escaped(address) << "no longer throttled after being held" << seconds(held);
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
