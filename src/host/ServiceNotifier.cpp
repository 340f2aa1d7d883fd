/*
 * Reports a notify-type service's state to systemd through sd_notify. The constructor starts a
 * heartbeat timer only when systemd asks for a watchdog. It also ties the session's statusChanged
 * signal to a one-second single-shot timer, so a burst of changes sends one STATUS update. ready()
 * must come first: until it does, and after stopping(), status changes send nothing.
 */
#include "ServiceNotifier.h"

#include "session/Session.h"

#include <systemd/sd-daemon.h>

#include <algorithm>

ServiceNotifier::ServiceNotifier(Session &session, QObject *parent)
    : QObject(parent), m_session(session)
{
    uint64_t watchdogUs = 0;
    // The period comes in microseconds and the timer wants half of it in milliseconds. For
    // example, 30,000,000 µs divided by 2000 gives 15000 ms. A period under 2000 µs would give 0,
    // so it is raised to 1.
    if (sd_watchdog_enabled(0, &watchdogUs) > 0 && watchdogUs > 0) {
        // Twice per period, as systemd advises, so one late turn of the loop is no restart.
        m_watchdog.setInterval(int(std::max<uint64_t>(1, watchdogUs / 2000)));
        connect(&m_watchdog, &QTimer::timeout, this, [] { sd_notify(0, "WATCHDOG=1"); });
        m_watchdog.start();
    }
    m_status.setSingleShot(true);
    m_status.setInterval(1000);
    connect(&m_status, &QTimer::timeout, this, &ServiceNotifier::sendStatus);
    connect(&session, &Session::statusChanged, this, [this] {
        // Only the first change in a quiet second starts the timer; later changes ride on that one
        // update.
        if (m_ready && !m_status.isActive())
            m_status.start();
    });
}

void ServiceNotifier::ready()
{
    m_ready = true;
    sd_notifyf(0, "READY=1\nSTATUS=Listening on port %u; %d participants",
               unsigned(m_session.listeningPort()), m_session.count());
}

void ServiceNotifier::stopping()
{
    m_ready = false;
    m_status.stop();
    sd_notify(0, "STOPPING=1\nSTATUS=Stopping");
}

void ServiceNotifier::sendStatus()
{
    if (m_ready)
        sd_notifyf(0, "STATUS=Listening on port %u; %d participants",
                   unsigned(m_session.listeningPort()), m_session.count());
}
