#pragma once

#include "PageAnswer.h"
#include "session/PeerKind.h"

#include <QByteArray>
#include <QHostAddress>

#include <QString>

class RequestHead;

// What one HTTP port answers. HttpConnection reads each request within its bounds and asks
// this for the answer, so every port of the server is held to the same limits.
class HttpSite
{
public:
    // Whether an upgrade may become a WebSocket: a status of 0 if it may, and as whom (its
    // origin, the subprotocol to answer with); else the answer's status and the reason for
    // the log. Either way `origin` names the peer for the log (the connection's own name when
    // empty).
    struct Upgrade
    {
        int status = 0;
        QString why;
        PeerOrigin origin;
        QByteArray protocol;
    };

    virtual ~HttpSite() = default;

    // The answer to a request that asks for no WebSocket.
    virtual PageAnswer answer(const RequestHead &request) const = 0;
    // Whether a WebSocket upgrade that came over a connection from `host`, `port` may go on,
    // and the answer when it may not (the connection ends after it).
    virtual Upgrade upgrade(const RequestHead &request, const QHostAddress &host,
                            quint16 port) const = 0;
    virtual PageAnswer refusalAnswer(const Upgrade &refusal) const = 0;
};
