/*
 * Carries out parsed control commands on the Session and turns the results into ControlReply
 * values. run dispatches on the kind. The listings are built by peers() and bans() from the
 * session's data, one line of blank-separated fields per entry. The changes call the matching
 * session method and turn a false result into a failed reply with a reason. Times are written in
 * UTC ISO form.
 */
#include "ControlDesk.h"

#include "session/MomentText.h"
#include "session/Session.h"

namespace {

QString kindName(PeerKind kind)
{
    switch (kind) {
    case PeerKind::Tcp:
        return QStringLiteral("tcp");
    case PeerKind::Web:
        return QStringLiteral("web");
    case PeerKind::View:
        return QStringLiteral("view");
    }
    // Reached only for a value outside the three named kinds, which is then shown as tcp.
    return QStringLiteral("tcp");
}

QString timeText(const QDateTime &time)
{
    // Converting to UTC first makes the text the same whatever the local time zone is.
    return time.toUTC().toString(Qt::ISODate);
}

} // namespace

ControlReply ControlDesk::run(const ControlCommand &command)
{
    switch (command.kind) {
    case ControlCommand::Kind::Peers:
        return peers();
    case ControlCommand::Kind::Bans:
        return bans();
    case ControlCommand::Kind::Kick:
        if (!m_session.kick(command.id))
            return ControlReply::failed(QStringLiteral("no peer %1").arg(command.id));
        return ControlReply::ok();
    case ControlCommand::Kind::Ban: {
        const Session::BanOutcome outcome = m_session.ban(command.address, command.minutes);
        // A ban that was not done is reported as the list being full at BanList::MaxBans. A ban
        // that was done is answered with the address and the moment the ban ends.
        if (!outcome.done)
            return ControlReply::failed(
                QStringLiteral("%1 addresses are banned already").arg(BanList::MaxBans));
        return ControlReply::ok(
            {command.address.toString() + QLatin1Char(' ') + timeText(outcome.until)});
    }
    case ControlCommand::Kind::Unban:
        if (!m_session.unban(command.address))
            return ControlReply::failed(
                QStringLiteral("%1 is not banned").arg(command.address.toString()));
        return ControlReply::ok();
    case ControlCommand::Kind::UndoClear:
        if (!m_session.undoClear())
            return ControlReply::failed(QStringLiteral("no Clear all to undo"));
        return ControlReply::ok();
    case ControlCommand::Kind::Rewind: {
        const std::optional<qint64> at =
            MomentText::parse(command.moment, QDateTime::currentMSecsSinceEpoch());
        QString why;
        // When the time does not parse, rewind is not called and why stays empty.
        if (!at || !m_session.rewind(*at, &why))
            return ControlReply::failed(QStringLiteral("cannot rewind: %1").arg(why));
        return ControlReply::ok({timeText(QDateTime::fromMSecsSinceEpoch(*at, Qt::UTC))});
    }
    }
    // Reached only for a kind outside the enum's named values, because every named kind returns
    // inside the switch.
    return ControlReply::usage(QStringLiteral("unknown command"));
}

ControlReply ControlDesk::peers() const
{
    QStringList lines;
    for (const PeerSummary &peer : m_session.peers()) {
        // The middle arg() fills %2, %3 and %4 at once, and the seconds get one decimal: "3 tcp
        // ADDRESS JOINED 120 0.0".
        lines << QStringLiteral("%1 %2 %3 %4 %5 %6")
                     .arg(peer.id)
                     .arg(kindName(peer.kind), peer.address, timeText(peer.joined))
                     .arg(peer.linesSent)
                     .arg(peer.throttledSeconds, 0, 'f', 1);
    }
    return ControlReply::ok(lines);
}

ControlReply ControlDesk::bans() const
{
    QStringList lines;
    for (const BanList::Ban &ban : m_session.bans())
        lines << ban.address.toString() + QLatin1Char(' ') + timeText(ban.until);
    return ControlReply::ok(lines);
}
