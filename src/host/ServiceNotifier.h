#pragma once

#include <QObject>
#include <QTimer>

class Session;

// Tells systemd how a service started with Type=notify stands: ready once listening, the
// participants as its status, stopping at a signal, and a watchdog heartbeat from the event
// loop itself, so a loop that hangs stops beating and systemd restarts it. Outside systemd
// (no NOTIFY_SOCKET) every call does nothing.
class ServiceNotifier : public QObject
{
    Q_OBJECT
public:
    explicit ServiceNotifier(Session &session, QObject *parent = nullptr);

    // Listening and the room restored: READY=1 and the first status.
    void ready();
    // A stop was asked for: STOPPING=1.
    void stopping();
    // The heartbeat's interval (half of WatchdogSec); 0 when systemd watches nothing.
    int watchdogIntervalMs() const { return m_watchdog.isActive() ? m_watchdog.interval() : 0; }

private:
    void sendStatus();

    Session &m_session;
    QTimer m_watchdog;
    QTimer m_status; // counts change in bursts; the status follows at most once a second
    bool m_ready = false;
};
