#pragma once

#include "HistoryRing.h"
#include "SocketArray.h"

#include <QByteArray>
#include <QVector>
#include <QtGlobal>

// The networking state shared by the net classes: the role, the slots, their receive
// buffers, the participant count and the history ring. The owner sets the role.
struct NetContext
{
    NetContext() = default;
    NetContext(const NetContext &) = delete;
    NetContext &operator=(const NetContext &) = delete;

    bool isServer() const { return Mode != 0; }

    qint16 Mode = 0;                      // 0 client, 1 server
    SocketArray Winsock;                  // slot 0 listens (server) or connects (client)
    QVector<QByteArray> RecvBuf{{}};      // one per slot: received text not yet cut into lines
    int ConnCount = 0;                    // participants, the server included
    HistoryRing History;                  // the server's most recent lines
    qint64 OutputLimit = 8 * 1024 * 1024; // a server slot with more unsent bytes is ended
    // Unsent bytes of all slots together (a shared buffer counted once); past it the slots
    // holding the most are ended.
    qint64 OutputBudget = qint64(256) * 1024 * 1024;
    int LineLimit = 32767; // a line this long or longer ends its slot
    int MaxClients = 0;    // clients a server takes at most; 0: no cap
};
