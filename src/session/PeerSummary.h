#pragma once

#include "PeerKind.h"

#include <QDateTime>
#include <QString>

// One peer of a server as the host's moderation lists it.
struct PeerSummary
{
    int id = 0;                    // unique for the server's life; never reused
    PeerKind kind = PeerKind::Tcp; //
    QString address;               // "host:port" ("[::1]:5555" for IPv6)
    QDateTime joined;              // UTC
    qint64 linesSent = 0;          // lines received from it, the keep-alive's aside
    double throttledSeconds = 0;   // time its reading was held back by the flow limits
};
