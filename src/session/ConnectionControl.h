#pragma once

#include "DropReason.h"
#include "PeerKind.h"
#include "Refusal.h"
#include "RoomStatus.h"
#include "net/SlotSender.h"
#include "net/WebSocketDecoder.h"
#include "net/WebSocketLink.h"

#include <QDateTime>
#include <QObject>
#include <QString>

class BanList;
class Canvas;
class PeerTable;
class ReceiveDispatcher;
class RoomCounters;
class SocketArray;

// Puts the copy into its role and keeps its connections: listen or connect, accept clients
// into slots, count the participants and tell everybody, end slots, and react to the
// connect, close and error events. Failures come back as signals; nothing here blocks.
class ConnectionControl : public QObject
{
    Q_OBJECT
public:
    ConnectionControl(SocketArray &sockets, SlotSender &sender, ReceiveDispatcher &receiver,
                      Canvas &canvas, PeerTable &peers, RoomCounters &counters,
                      QObject *parent = nullptr);

    // Participants, the server included (ConnCount).
    int count() const { return m_count; }
    // Clients a server takes at most; 0: no cap.
    int maxClients() const { return m_maxClients; }
    void setMaxClients(int clients) { m_maxClients = clients > 0 ? clients : 0; }
    // Addresses whose connections a server turns away; none unless set.
    void setBans(const BanList *bans) { m_bans = bans; }

    // Ends a running connection, then listens (server) or clears canvas and ring and
    // connects (client).
    void SockStart(const QString &server, int port);
    void SockEnd(int index);
    // Every slot ended, slots above 0 unloaded, one empty receive buffer left.
    void Disconnect();
    // The window closes: every slot ended.
    void Unload();
    // A connected descriptor from another front door, offered to the listener as one it has
    // just accepted, from `origin`. True when a slot took it; false when refused.
    // With `link` it speaks WebSocket frames.
    bool Adopt(int descriptor, const PeerOrigin &origin, const WebSocketLink *link = nullptr);
    // A slot that broke a bound: reset at once and, on the server, counted as gone (the
    // recount follows once the current event is done, so no send loop is re-entered).
    void DropSlot(int index, DropReason reason);

signals:
    void statusChanged(const RoomStatus &status);
    void clientError(const QString &description);
    void listenFailed(const QString &reason);
    // Server only, for the log: a client was accepted into slot index, left in order, or
    // failed; a request was refused because MaxClients clients are connected.
    void peerJoined(int index, const QString &address, int count);
    void peerLeft(int index, int count);
    void peerFailed(int index, const QString &description);
    // The server ended a slot on its own (it has been reset; the recount follows).
    void slotDropped(int index, DropReason reason);
    // The listener could not take a connection and closed it at once.
    void turnedAway(const QString &address, const QString &why);
    // The room's rules turned a connection away (the listener closes it).
    void refused(const PeerOrigin &origin, Refusal reason);
    // A connection from a banned address was closed at once; the ban ends at `until`.
    void bannedAway(const QString &address, const QDateTime &until);

private:
    void onConnectionRequest(int index, qint32 requestId);
    void onClose(int index);
    void onConnect(int index);
    void onError(int index, const QString &description);
    void onWebSocketFault(int index, WebSocketDecoder::Fault fault);
    void endAll();
    void recount();
    void scheduleRecount();
    // The count changed: everybody is told at once, but at most once per turn of the event
    // loop; changes meanwhile go out as one line with the latest count when the turn is over.
    // True when everybody was told now; false when it waits for the end of the turn.
    bool announceCount();
    void sendCount();
    SlotSender::RingPlace countPlace() const;
    bool atCap() const;
    // Who a request comes from: the adopted descriptor's origin, or the TCP peer's address.
    PeerOrigin originOf(qint32 requestId) const;

    SocketArray &m_slots;
    SlotSender &m_sender;
    ReceiveDispatcher &m_receiver;
    int m_count = 0;
    int m_maxClients = 0;
    const BanList *m_bans = nullptr;
    Canvas &m_canvas;
    PeerTable &m_peers;
    const PeerOrigin *m_adopting = nullptr; // while an adopted descriptor is offered
    RoomCounters &m_counters;
    bool m_recountPending = false;
    bool m_announcedThisTurn = false; // a count line went out in this turn of the event loop
    bool m_announcePending = false;   // and the count has changed since
};
