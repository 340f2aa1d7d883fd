#pragma once

#include "LogBurst.h"
#include "SpellLog.h"

#include <QObject>

class ControlServer;
class MetricsEndpoint;
class Session;
class WebGateway;

// The English log of a room a server hosts: the one place where the session's, the browser
// gateway's and the control socket's events become lines (quibbo.server, quibbo.peer,
// quibbo.state).
class RoomLog : public QObject
{
    Q_OBJECT
public:
    explicit RoomLog(Session &session, QObject *parent = nullptr);

    // The gateway's events too, once it exists.
    void watch(WebGateway &gateway);
    // The control socket's too.
    void watch(ControlServer &control);
    // And the metrics port's.
    void watch(MetricsEndpoint &metrics);
    // The last line of a server process.
    static void stopped();

private:
    void onListening(quint16 port);
    void onThrottled(int id, bool started);

    Session &m_session;
    LogBurst m_turnedAway;
    LogBurst m_ended;
    LogBurst m_cleared;
    LogBurst m_control;
    SpellLog m_spells;
    QHash<int, double> m_spellFrom; // by peer: its seconds held when the spell being told began
};
