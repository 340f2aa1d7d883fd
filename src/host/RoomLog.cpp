/*
 * Turns signals from the Session into English lines in three log categories, and also signals from
 * a WebGateway, ControlServer and MetricsEndpoint once they are passed to watch. Events a flood
 * can repeat go through LogBurst members. Turned-away and refused connections share one, and peers
 * ended by either the session or the gateway share another. Clear alls and control refusals each
 * have their own. Throttle spells go through SpellLog, and m_spellFrom holds each peer's throttled
 * total from the moment its current spell began. Text that a peer or request supplied passes
 * through LogText::escaped before it is written.
 */
#include "RoomLog.h"

#include "LogCategories.h"
#include "LogText.h"
#include "control/ControlServer.h"
#include "gateway/MetricsEndpoint.h"
#include "gateway/WebGateway.h"
#include "net/PeerAddress.h"
#include "net/SocketElement.h"
#include "session/JournalWriter.h"
#include "session/PeerTable.h"
#include "session/ServerSettings.h"
#include "session/Session.h"

#include <cstring>

namespace {

// Singular for exactly one; 3, for example, gives "3 clients".
QString clientsText(int count)
{
    return count == 1 ? QStringLiteral("1 client") : QStringLiteral("%1 clients").arg(count);
}

QString why(DropReason reason)
{
    // One phrase per reason. The Stalled phrase takes its seconds from
    // SocketElement::WebSocketStallMs by integer division, so any fraction of a second is dropped.
    switch (reason) {
    case DropReason::LineTooLong:
        return QStringLiteral("line too long");
    case DropReason::Backlog:
        return QStringLiteral("backlog over its bound");
    case DropReason::Budget:
        return QStringLiteral("the server's output budget is spent");
    case DropReason::Idle:
        return QStringLiteral("sent nothing for the idle timeout");
    case DropReason::Kicked:
        return QStringLiteral("kicked by the host");
    case DropReason::Banned:
        return QStringLiteral("its address is banned");
    case DropReason::MessageTooLong:
        return QStringLiteral("message too long");
    case DropReason::BadFrame:
        return QStringLiteral("a frame the WebSocket protocol forbids");
    case DropReason::Stalled:
        return QStringLiteral("nothing taken for %1 s").arg(SocketElement::WebSocketStallMs / 1000);
    }
    // Reached only for a value that matches no case, giving an empty phrase.
    return QString();
}

QString refusalText(const Session &session, const PeerOrigin &origin, Refusal reason)
{
    // AddressCap reads the current cap from the session's rules, so a cap of 2 gives "already 2
    // peers from HOST", with HOST from PeerAddress::hostText.
    switch (reason) {
    case Refusal::AddressCap:
        return QStringLiteral("already %1 from %2")
            .arg(session.peerRules().maxPerAddress() == 1
                     ? QStringLiteral("1 peer")
                     : QStringLiteral("%1 peers").arg(session.peerRules().maxPerAddress()))
            .arg(PeerAddress::hostText(origin.host));
    case Refusal::Network:
        return QStringLiteral("a join key is set and TCP peers come only from loopback and "
                              "--tcp-allow networks");
    }
    // Empty for a value that matches no case.
    return QString();
}

QString heldFor(FlowLimit cause, const FlowLimiter::Limits &limits)
{
    // Names the limit that held the peer, together with its configured value from the Limits
    // passed in. For example, a rate of 50 gives "more than 50 lines a second".
    switch (cause) {
    case FlowLimit::Lines:
        return QStringLiteral("more than %1 lines a second").arg(limits.rate);
    case FlowLimit::Bytes:
        return QStringLiteral("more than %1 bytes a second").arg(limits.rateBytes);
    case FlowLimit::Clears:
        return QStringLiteral("Clear all again within %1 s").arg(limits.clearInterval);
    }
    // Empty for a value that matches no case.
    return QString();
}

QString why(ControlRefusal refusal)
{
    // The reason appended to a refused control connection's line.
    switch (refusal) {
    case ControlRefusal::TooManyClients:
        return QStringLiteral("too many connections at once");
    case ControlRefusal::LineTooLong:
        return QStringLiteral("request too long");
    case ControlRefusal::TimedOut:
        return QStringLiteral("too slow");
    case ControlRefusal::NotPermitted:
        return QStringLiteral("not this server's user nor root");
    }
    // Empty for a value that matches no case.
    return QString();
}

QString lineRefusalText(LineRefusal reason, const QByteArray &code)
{
    // The code is read as Latin-1 so that every byte maps to one character, then escaped because
    // the peer chose it.
    const QString kind = LogText::escaped(QString::fromLatin1(code));
    switch (reason) {
    case LineRefusal::Viewer:
        return QStringLiteral("is a viewer: its line \"%1...\" and all it sends but the "
                              "keep-alive are neither relayed, drawn nor recorded")
            .arg(kind);
    case LineRefusal::NotDrawing:
        return QStringLiteral("sent a line of kind \"%1\", which peers may not send "
                              "(--peer-lines drawing): it and any such line after it are neither "
                              "relayed nor recorded")
            .arg(kind);
    }
    // Empty for a value that matches no case.
    return QString();
}

QString timeText(const QDateTime &time)
{
    // Converted to UTC so that lines do not depend on the server's time zone. Qt::ISODate gives
    // whole seconds, unlike the millisecond form the rewound line uses.
    return time.toUTC().toString(Qt::ISODate);
}

QString fresh(StateFileKind file)
{
    // What the room starts with in place of a damaged file of that kind; it ends the stateDamaged
    // line.
    switch (file) {
    case StateFileKind::Ring:
        return QStringLiteral("starting with no history");
    case StateFileKind::Picture:
        return QStringLiteral("starting with a white picture");
    case StateFileKind::Bans:
        return QStringLiteral("starting with no bans");
    case StateFileKind::Cleared:
        return QStringLiteral("starting with no pictures kept for undo-clear");
    }
    return QString();
}

// "a", "a and b", "a, b and c".
QString listed(QStringList items)
{
    // Items arrive by value, so takeLast leaves the caller's list alone. An empty list gives "",
    // one item gives itself, and {a, b, c} gives "a, b" + " and c".
    if (items.size() < 2)
        return items.join(QString());
    const QString last = items.takeLast();
    return items.join(QLatin1String(", ")) + QLatin1String(" and ") + last;
}

QString peersText(int count)
{
    // Singular for exactly one. The banned line uses it, so 0 gives "0 peers ended".
    return count == 1 ? QStringLiteral("1 peer") : QStringLiteral("%1 peers").arg(count);
}

QString seconds(double value)
{
    // Fixed with one decimal, so 4.5 gives "4.5 s".
    return QString::number(value, 'f', 1) + QStringLiteral(" s");
}

QString more(qint64 count, const char *what)
{
    // The summary a LogBurst writes: 9381 and "turned away" give "and 9381 more turned away in the
    // last second".
    return QStringLiteral("and %1 more %2 in the last second").arg(count).arg(QLatin1String(what));
}

} // namespace

// The bursts built without a count log one event a second in full. The two built with a count
// allow that many: 10 for Clear alls and twice ControlServer::MaxClients for control refusals.
RoomLog::RoomLog(Session &session, QObject *parent)
    : QObject(parent), m_session(session), m_turnedAway([](qint64 count) {
          qCWarning(logPeer).noquote() << more(count, "turned away");
      }),
      m_ended(
          [](qint64 count) { qCWarning(logPeer).noquote() << more(count, "ended by the server"); }),
      // Every Clear all names its peer, but a flood of them from many peers is summed up.
      m_cleared([](qint64 count) { qCInfo(logPeer).noquote() << more(count, "Clear alls"); }, 10),
      // A full house of control connections timing out at once still names each.
      m_control(
          [](qint64 count) {
              // Summary for control refusals past 2 * MaxClients in one second.
              qCWarning(logServer).noquote() << more(count, "control connections refused");
          },
          2 * ControlServer::MaxClients),
      m_spells([](const QString &address, int spells, double held) {
          // Summary line SpellLog asks for, with the number of spells and their held time in
          // total; 3 and 4.5 give "throttled 3 more times, held 4.5 s in all".
          qCWarning(logPeer).noquote() << LogText::escaped(address)
                                       << QStringLiteral("throttled %1 more times, held %2 in all")
                                              .arg(spells)
                                              .arg(seconds(held));
      })
{
    // The listening line needs the address, client cap and peer rules, so it lives in onListening.
    connect(&session, &Session::listening, this, &RoomLog::onListening);
    connect(&session, &Session::shuttingDown, this,
            [](const QString &why) { qCInfo(logServer).noquote() << "shutting down:" << why; });
    // Joins are not rate-limited: each one writes a line.
    connect(&session, &Session::peerJoined, this, [](int, const QString &address, int count) {
        qCInfo(logPeer).noquote() << LogText::escaped(address) << "joined; count" << count;
    });
    // A peer's spells are summed up before the line that it has gone.
    connect(&session, &Session::peerLeft, this, [this](int id, const QString &, int) {
        // Qt runs a signal's directly connected slots in the order they were connected. These
        // three cleanup slots must therefore stay connected before the left, failed and ended
        // lines further down. Removing the start entry keeps m_spellFrom from holding peers that
        // are gone.
        m_spells.forget(id);
        m_spellFrom.remove(id);
    });
    connect(&session, &Session::peerFailed, this, [this](int id, const QString &, const QString &) {
        m_spells.forget(id);
        m_spellFrom.remove(id);
    });
    // A peer the server ends is cleaned up here too, whether or not its ended line is later
    // admitted.
    connect(&session, &Session::peerDropped, this, [this](int id, const QString &, DropReason) {
        m_spells.forget(id);
        m_spellFrom.remove(id);
    });
    // Fires once when a peer's throttling starts and once when it stops.
    connect(&session, &Session::peerThrottled, this, &RoomLog::onThrottled);
    connect(&session, &Session::peerLeft, this, [](int, const QString &address, int count) {
        qCInfo(logPeer).noquote() << LogText::escaped(address) << "left; count" << count;
    });
    // The error description is escaped like the address, because it can carry text from the
    // connection.
    connect(&session, &Session::peerFailed, this,
            [](int, const QString &address, const QString &description) {
                qCInfo(logPeer).noquote() << LogText::escaped(address)
                                          << "left on an error:" << LogText::escaped(description);
            });
    connect(&session, &Session::peerDropped, this,
            [this](int, const QString &address, DropReason reason) {
                // Shares m_ended with the gateway's peerEnded, so session drops and gateway
                // endings count toward one allowance per second.
                if (m_ended.admit())
                    qCWarning(logPeer).noquote()
                        << LogText::escaped(address) << "ended by the server:" << why(reason);
            });
    connect(&session, &Session::turnedAway, this,
            [this](const QString &address, const QString &why) {
                // Here the reason is free text, so it is escaped; peerRefused below builds its
                // reason from the enum instead.
                if (m_turnedAway.admit())
                    qCWarning(logPeer).noquote()
                        << LogText::escaped(address) << "turned away:" << LogText::escaped(why);
            });
    connect(&session, &Session::peerRefused, this,
            [this](const PeerOrigin &origin, Refusal reason) {
                // The line names the peer by origin.name, while the reason's address count is
                // keyed by origin.host.
                if (m_turnedAway.admit())
                    qCWarning(logPeer).noquote()
                        << LogText::escaped(origin.name)
                        << "turned away:" << refusalText(m_session, origin, reason);
            });
    connect(&session, &Session::bannedAway, this,
            [this](const QString &address, const QDateTime &until) {
                // The ban's end is written in UTC by timeText.
                if (m_turnedAway.admit())
                    qCWarning(logPeer).noquote() << LogText::escaped(address)
                                                 << "turned away: banned until" << timeText(until);
            });

    // Who did what to the picture and to the peers.
    connect(&session, &Session::peerCleared, this, [this](int id, const QString &address) {
        // Up to ten Clear alls a second name their peer; the rest go into one summary.
        if (m_cleared.admit())
            qCInfo(logPeer).noquote() << QStringLiteral("%1 (peer %2) cleared the picture")
                                             .arg(LogText::escaped(address))
                                             .arg(id);
    });
    // A clear from the server's own window is not counted by m_cleared.
    connect(&session, &Session::serverCleared, this,
            [] { qCInfo(logPeer).noquote() << "the server's window cleared the picture"; });
    // Kicks come from the host, not from a flood, so each one is logged.
    connect(&session, &Session::peerKicked, this, [](int id, const QString &address) {
        qCWarning(logPeer).noquote() << QStringLiteral("%1 (peer %2) kicked by the host")
                                            .arg(LogText::escaped(address))
                                            .arg(id);
    });
    connect(&session, &Session::addressBanned, this,
            [](const QString &address, const QDateTime &until, int ended) {
                // Address and time are passed to one multi-argument arg, and the ended count is
                // worded by peersText.
                qCWarning(logPeer).noquote()
                    << QStringLiteral("%1 banned by the host until %2; %3 ended")
                           .arg(LogText::escaped(address), timeText(until), peersText(ended));
            });
    connect(&session, &Session::addressUnbanned, this, [](const QString &address) {
        qCInfo(logPeer).noquote()
            << QStringLiteral("the ban on %1 lifted by the host").arg(LogText::escaped(address));
    });
    // The number given is how many cleared pictures are still kept for further undos after this
    // one.
    connect(
        &session, &Session::clearUndone, this, [](int left) {
            qCInfo(logPeer).noquote()
                << QStringLiteral("the host undid the latest Clear all: the picture from before it "
                                  "is back for everybody (%1 more kept)")
                       .arg(left);
        });

    // Milliseconds are kept so that the line names the exact moment the room was rewound to.
    connect(&session, &Session::rewound, this, [](const QDateTime &at) {
        qCInfo(logPeer).noquote()
            << QStringLiteral("the host rewound the room: the picture of %1 is back for everybody")
                   .arg(at.toUTC().toString(Qt::ISODateWithMs));
    });
    connect(&session, &Session::journalOpened, this,
            [](const QString &dir, int segments, qint64 maxBytes) {
                // The bound is shown in whole MiB by integer division, so 1.5 MiB shows as 1 MB.
                qCInfo(logState).noquote()
                    << QStringLiteral("journal in %1: %2, at most %3 MB")
                           .arg(dir, segments == 1 ? QStringLiteral("1 segment")
                                                   : QStringLiteral("%1 segments").arg(segments))
                           .arg(maxBytes / (1024 * 1024));
            });
    connect(&session, &Session::journalTailCut, this,
            [](const QString &path, qint64 kept, qint64 dropped) {
                // The numbers are as the session reports them: bytes kept and bytes dropped from
                // the segment's end.
                qCWarning(logState).noquote()
                    << QStringLiteral("journal segment %1 ended in a torn or damaged record: cut "
                                      "to its %2 whole bytes (%3 bytes dropped)")
                           .arg(path)
                           .arg(kept)
                           .arg(dropped);
            });
    connect(&session, &Session::journalSegmentRemoved, this, [](const QString &path) {
        qCInfo(logState).noquote()
            << QStringLiteral("journal over its bound: removed the oldest segment %1").arg(path);
    });
    // error is turned into text by std::strerror and decoded as local 8-bit.
    connect(&session, &Session::journalFailed, this,
            [](JournalFault fault, const QString &path, int error) {
                // The reason is computed once, before the switch, even though Behind does not use
                // it.
                const QString reason = QString::fromLocal8Bit(std::strerror(error));
                switch (fault) {
                case JournalFault::CreateSegment:
                    qCWarning(logState).noquote()
                        << QStringLiteral("journal writing failed; lines are lost until it works: "
                                          "cannot create %1: %2")
                               .arg(path, reason);
                    break;
                case JournalFault::Write:
                    qCWarning(logState).noquote()
                        << QStringLiteral("journal writing failed; lines are lost until it works: "
                                          "writing %1: %2")
                               .arg(path, reason);
                    break;
                case JournalFault::Behind:
                    // Behind reports the writer's queue bound, JournalWriter::MaxQueuedBytes in
                    // MB, not a measured backlog.
                    qCWarning(logState).noquote()
                        << QStringLiteral("journal in %1 is %2 MB behind the room: lines are lost "
                                          "until its writes catch up")
                               .arg(path)
                               .arg(JournalWriter::MaxQueuedBytes / (1024 * 1024));
                    break;
                }
            });
    connect(&session, &Session::journalResumed, this, [](qint64 lost) {
        // Singular for one lost line; otherwise "N lines".
        qCInfo(logState).noquote()
            << QStringLiteral("journal written again; %1 lost, a picture of the room follows them")
                   .arg(lost == 1 ? QStringLiteral("1 line")
                                  : QStringLiteral("%1 lines").arg(lost));
    });

    connect(&session, &Session::peerLineRefused, this,
            [](int, const QString &address, LineRefusal reason, const QByteArray &code) {
                // Not rate-limited, so each refusal the session reports writes a line.
                qCWarning(logPeer).noquote()
                    << LogText::escaped(address) << lineRefusalText(reason, code);
            });

    // Saves happen every second while people draw: worth a line only when asked for
    // (QT_LOGGING_RULES=quibbo.state.debug=true) or when one fails.
    connect(&session, &Session::stateSaved, this,
            [](const QStringList &files, const QString &dir, int) {
                // The file names are joined by listed, and the signal's int argument is ignored.
                qCDebug(logState).noquote()
                    << QStringLiteral("saved %1 in %2").arg(listed(files), dir);
            });
    connect(&session, &Session::stateSaveFailed, this, [](const QString &error) {
        qCWarning(logState).noquote() << "saving the room failed:" << error;
    });
    // The file kind is ignored; only the directory is named.
    connect(&session, &Session::stateNothingSaved, this, [](StateFileKind, const QString &dir) {
        qCInfo(logState).noquote()
            << QStringLiteral("nothing saved in %1 yet; the room starts empty").arg(dir);
    });
    connect(&session, &Session::stateRestored, this,
            [](StateFileKind file, const QString &path, int figure) {
                // The count argument is used only for bans and kept pictures; the history and
                // picture lines ignore it.
                switch (file) {
                case StateFileKind::Ring:
                    qCInfo(logState).noquote() << "restored the room's history from" << path;
                    break;
                case StateFileKind::Picture:
                    qCInfo(logState).noquote() << "restored the picture from" << path;
                    break;
                case StateFileKind::Bans:
                    qCInfo(logState).noquote()
                        << QStringLiteral("restored %1 from %2")
                               .arg(figure == 1 ? QStringLiteral("1 ban")
                                                : QStringLiteral("%1 bans").arg(figure),
                                    path);
                    break;
                case StateFileKind::Cleared:
                    qCInfo(logState).noquote()
                        << QStringLiteral("restored %1 kept for undo-clear from %2")
                               .arg(figure == 1 ? QStringLiteral("1 picture")
                                                : QStringLiteral("%1 pictures").arg(figure),
                                    path);
                    break;
                }
            });
    connect(&session, &Session::stateDamaged, this,
            [](StateFileKind file, const QString &path, const QString &why, const QString &keptAs) {
                // The line ends with fresh(file), which says what the room starts with in place of
                // the damaged file.
                qCWarning(logState).noquote()
                    << QStringLiteral("%1 is damaged (%2); kept as %3; %4")
                           .arg(path, why, keptAs, fresh(file));
            });
}

// Connects only lambdas; the gateway's keys and proxies are read when it reports listening, not
// when watch is called.
void RoomLog::watch(WebGateway &gateway)
{
    connect(&gateway, &WebGateway::listening, this, [&gateway](quint16 port) {
        qCInfo(logServer).noquote()
            << QStringLiteral("browser page on port %1 (http://HOST:%1/)").arg(port);
        // What the keys are is never logged; only that they are there.
        const AccessKeys &keys = gateway.keys();
        // Nothing is written when neither key is set. With only a view key, the line reads
        // "joining needs no key; viewers join with the view key (...)".
        if (keys.joinKeySet() || keys.viewKeySet()) {
            QStringList links;
            if (keys.joinKeySet())
                links << QStringLiteral("joining needs the join key (http://HOST:%1/#key=JOIN-KEY)")
                             .arg(port);
            else
                links << QStringLiteral("joining needs no key");
            if (keys.viewKeySet())
                links << QStringLiteral("viewers join with the view key (http://HOST:%1/#key=VIEW-"
                                        "KEY)")
                             .arg(port);
            qCInfo(logServer).noquote() << links.join(QLatin1String("; "));
        }
        // Each trusted proxy is written by hostText and joined with commas.
        if (!gateway.trustedProxies().isEmpty()) {
            QStringList proxies;
            for (const QHostAddress &proxy : gateway.trustedProxies())
                proxies << PeerAddress::hostText(proxy);
            qCInfo(logServer).noquote()
                << QStringLiteral("browsers through %1 are known by their forwarded address")
                       .arg(proxies.join(QLatin1String(", ")));
        }
    });
    connect(&gateway, &WebGateway::turnedAway, this,
            [this](const QString &peer, const QString &why) {
                // Counts in the same m_turnedAway as the session's refusals.
                if (m_turnedAway.admit())
                    qCWarning(logPeer).noquote()
                        << LogText::escaped(peer) << "turned away:" << LogText::escaped(why);
            });
    connect(&gateway, &WebGateway::peerEnded, this,
            [this](const QString &peer, const QString &why) {
                // Counts in the same m_ended as the session's peerDropped.
                if (m_ended.admit())
                    qCWarning(logPeer).noquote() << LogText::escaped(peer)
                                                 << "ended by the server:" << LogText::escaped(why);
            });
}

void RoomLog::watch(ControlServer &control)
{
    // The path is written as given, without escaping.
    connect(&control, &ControlServer::listening, this, [](const QString &path) {
        qCInfo(logServer).noquote()
            << QStringLiteral("control socket at %1 (owner-only)").arg(path);
    });
    // Every control command is logged with the caller's uid, and the command text is escaped.
    connect(&control, &ControlServer::commandRun, this, [](uint uid, const QString &command) {
        qCInfo(logServer).noquote() << QStringLiteral("control socket: uid %1 asks: %2")
                                           .arg(uid)
                                           .arg(LogText::escaped(command));
    });
    connect(&control, &ControlServer::refused, this, [this](ControlRefusal refusal, uint uid) {
        // Up to 2 * MaxClients refusals a second are logged in full.
        if (m_control.admit())
            qCWarning(logServer).noquote()
                << QStringLiteral("control socket: a connection of uid %1 refused: %2")
                       .arg(uid)
                       .arg(why(refusal));
    });
}

void RoomLog::watch(MetricsEndpoint &metrics)
{
    // The address is written with QHostAddress::toString, unlike the hostText used for peers.
    connect(&metrics, &MetricsEndpoint::listening, this,
            [](const QHostAddress &address, quint16 port) {
                qCInfo(logServer).noquote()
                    << QStringLiteral("metrics on %1 port %2 (/metrics and /healthz)")
                           .arg(address.toString())
                           .arg(port);
            });
    // A scraper's mistakes are not the room's events: told only when asked for.
    connect(&metrics, &MetricsEndpoint::refused, this, [](const QString &peer, const QString &why) {
        // A debug line, shown only when logging rules enable quibbo.server debug output.
        qCDebug(logServer).noquote()
            << LogText::escaped(peer) << "refused:" << LogText::escaped(why);
    });
}

void RoomLog::stopped()
{
    // Static, so it needs no RoomLog instance.
    qCInfo(logServer) << "stopped";
}

// Each spell's held time is the difference between the peer's throttled-seconds total at its end
// and at its start.
void RoomLog::onThrottled(int id, bool started)
{
    // The name is read once and used for both the start line and the end line.
    const QString address = m_session.peerName(id);
    if (started) {
        // Records the peer's throttled total when the spell starts; 12.0 here and 15.5 at the end
        // give a held time of 3.5 s.
        m_spellFrom.insert(id, m_session.throttledSeconds(id));
        // The start line is written only when SpellLog's started returns true.
        if (m_spells.started(id, address)) {
            qCWarning(logPeer).noquote()
                << LogText::escaped(address)
                << "throttled:" << heldFor(m_session.throttleCause(id), m_session.flowLimits());
        }
        return;
    }
    // take removes the entry. When no start was recorded it returns 0, so held is then the peer's
    // whole throttled total.
    const double held = m_session.throttledSeconds(id) - m_spellFrom.take(id);
    // As with started, the end line is written only when ended returns true.
    if (m_spells.ended(id, held))
        qCWarning(logPeer).noquote()
            << LogText::escaped(address) << "no longer throttled after being held" << seconds(held);
}

void RoomLog::onListening(quint16 port)
{
    const QHostAddress address = m_session.listenAddress();
    // QHostAddress::Any is described as every IPv4 and IPv6 address; any other address is written
    // by toString.
    const QString where = address == QHostAddress(QHostAddress::Any)
                              ? QStringLiteral("every IPv4 and IPv6 address")
                              : address.toString();
    QString text = QStringLiteral("listening on %1, port %2").arg(where).arg(port);
    // A maxClients of 0 or less adds no client cap to the line.
    if (m_session.maxClients() > 0)
        text += QStringLiteral(", at most %1").arg(clientsText(m_session.maxClients()));
    // A per-address cap of 0 adds nothing.
    const PeerTable &rules = m_session.peerRules();
    // The default cap is the documented one; a cap chosen by the host is worth the words.
    if (rules.maxPerAddress() > 0 && rules.maxPerAddress() != ServerSettings().maxPerAddress)
        text += QStringLiteral(", at most %1 per address").arg(rules.maxPerAddress());
    qCInfo(logServer).noquote() << text;
    // Loopback always comes first, followed by each --tcp-allow range's text.
    if (rules.tcpRestricted()) {
        QStringList networks{QStringLiteral("loopback")};
        for (const AddressRange &network : rules.tcpAllowed())
            networks << network.text();
        qCInfo(logServer).noquote() << QStringLiteral("a join key is set: TCP peers only from %1")
                                           .arg(networks.join(QLatin1String(", ")));
    }
    // Only the Drawing setting of peer lines is announced.
    if (rules.peerLines() == PeerLines::Drawing)
        qCInfo(logServer).noquote() << "peers may send only strokes, Clear all and the keep-alive";
}
