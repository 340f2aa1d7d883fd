#pragma once

#include "LogBurst.h"

#include <QObject>

class MetricsEndpoint;
class Session;
class WebGateway;

// The English log of a room a server hosts: the one place where the session's and the
// browser gateway's events become lines (quibbo.server, quibbo.peer, quibbo.state).
class RoomLog : public QObject
{
    Q_OBJECT
public:
    explicit RoomLog(Session &session, QObject *parent = nullptr);

    // The gateway's events too, once it exists.
    void watch(WebGateway &gateway);
    // And the metrics port's.
    void watch(MetricsEndpoint &metrics);
    // The last line of a server process.
    static void stopped();

private:
    void onListening(quint16 port);

    Session &m_session;
    LogBurst m_turnedAway;
    LogBurst m_ended;
};
