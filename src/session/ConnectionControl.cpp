#include "ConnectionControl.h"

#include "BanList.h"
#include "PeerName.h"
#include "PeerTable.h"
#include "ReceiveDispatcher.h"
#include "RoomCounters.h"
#include "canvas/Canvas.h"
#include "net/PeerAddress.h"
#include "net/SlotSender.h"
#include "net/SocketArray.h"
#include "net/SocketElement.h"
#include "net/WebSocketFrame.h"
#include "protocol/MessageComposer.h"

#include <QTimer>

#include <optional>
#include <utility>

namespace {

bool isCountLine(const QByteArray &line)
{
    return line.startsWith("300");
}

} // namespace

ConnectionControl::ConnectionControl(SocketArray &sockets, SlotSender &sender,
                                     ReceiveDispatcher &receiver, Canvas &canvas, PeerTable &peers,
                                     RoomCounters &counters, QObject *parent)
    : QObject(parent), m_slots(sockets), m_sender(sender), m_receiver(receiver), m_canvas(canvas),
      m_peers(peers), m_counters(counters)
{
    SocketArray &winsock = m_slots;
    connect(&winsock, &SocketArray::connectionRequest, this,
            &ConnectionControl::onConnectionRequest);
    connect(&winsock, &SocketArray::closed, this, &ConnectionControl::onClose);
    connect(&winsock, &SocketArray::connected, this, &ConnectionControl::onConnect);
    connect(&winsock, &SocketArray::error, this, &ConnectionControl::onError);
    connect(&winsock, &SocketArray::webSocketFault, this, &ConnectionControl::onWebSocketFault);
    // The sockets turn a connection away only when no descriptor is left to take it.
    connect(&winsock, &SocketArray::turnedAway, this,
            [this](const QString &address, const QString &why) {
                m_counters.turnedAway(TurnAwayReason::Descriptors);
                emit turnedAway(address, why);
            });
    // Whatever ends a connection, its address counts one less at once.
    connect(&winsock, &SocketArray::connectionEnded, this,
            [this](int index) { m_peers.release(index); });
    // What a burst of joiners is sent (every count line, every replay) goes out together at
    // its end: one system call per connection instead of one per line.
    connect(&winsock, &SocketArray::requestBurst, this, [this](int, bool starting) {
        if (starting)
            m_sender.BeginBatch();
        else
            m_sender.EndBatch();
    });
}

void ConnectionControl::SockStart(const QString &server, int port)
{
    m_recountPending = false;
    SocketElement &slot0 = m_slots[0];
    if (slot0.State() != SocketState::Closed)
        endAll();
    m_count = 1;
    m_receiver.clearBuffer(0);

    if (m_sender.isServer()) {
        // Port 0 lets the system choose a free port; ListeningPort() tells which.
        if (port < 0 || port > 65535) {
            emit listenFailed(
                QStringLiteral("cannot listen on port %1: port out of range").arg(port));
            return;
        }
        slot0.LocalPort = port;
        QString reason;
        if (!slot0.Listen(&reason)) {
            emit listenFailed(reason);
            return;
        }
    } else {
        m_canvas.clear();
        m_sender.HistoryClear();
        slot0.RemoteHost = server;
        slot0.RemotePort = port;
        slot0.Connect(); // the outcome comes as a connect or error event
    }
    emit statusChanged(RoomStatus::of(RoomStatus::Kind::Waiting));
}

void ConnectionControl::SockEnd(int index)
{
    if (index < 0 || index > m_slots.UBound())
        return;
    SocketElement &slot = m_slots[index];
    if (slot.State() != SocketState::Closed) {
        slot.Close();
        slot.LocalPort = 0;
    }
    if (index == 0)
        emit statusChanged(RoomStatus::of(RoomStatus::Kind::Disconnected));
}

void ConnectionControl::Disconnect()
{
    m_recountPending = false;
    endAll();
    for (int i = m_slots.UBound(); i >= 1; --i)
        m_slots.Unload(i);
    m_receiver.resetBuffers();
}

void ConnectionControl::Unload()
{
    m_recountPending = false;
    // The server stops: browsers hear it is going away, not just that they were ended.
    for (int i = 1; i <= m_slots.UBound(); ++i)
        m_slots[i].SetWebSocketEndCode(WebSocketFrame::GoingAway);
    endAll();
}

void ConnectionControl::DropSlot(int index, DropReason reason)
{
    if (index < 0 || index > m_slots.UBound())
        return;
    SocketElement &slot = m_slots[index];
    const bool open = slot.State() != SocketState::Closed;
    if (open) {
        slot.Abort(); // its backlog or half line is worthless now
        slot.LocalPort = 0;
    }
    m_receiver.clearBuffer(index);
    if (open)
        emit slotDropped(index, reason);
    if (index == 0)
        emit statusChanged(RoomStatus::of(RoomStatus::Kind::Disconnected));
    else if (m_sender.isServer())
        scheduleRecount();
}

void ConnectionControl::onWebSocketFault(int index, WebSocketDecoder::Fault fault)
{
    if (index <= 0 || index > m_slots.UBound())
        return;
    if (fault == WebSocketDecoder::Fault::None) {
        DropSlot(index, DropReason::Stalled); // it takes nothing: no goodbye reaches it
        return;
    }
    // Its close frame says why; the lines before the fault have gone round already.
    SocketElement &slot = m_slots[index];
    if (slot.State() == SocketState::Closed)
        return;
    slot.Close();
    slot.LocalPort = 0;
    m_receiver.clearBuffer(index);
    emit slotDropped(index, fault == WebSocketDecoder::Fault::TooLong ? DropReason::MessageTooLong
                                                                      : DropReason::BadFrame);
    if (m_sender.isServer())
        scheduleRecount();
}

bool ConnectionControl::Adopt(int descriptor, const PeerOrigin &origin, const WebSocketLink *link)
{
    // The listener reports the descriptor as a request before Adopt returns; the origin is
    // read there.
    const PeerOrigin *outer = std::exchange(m_adopting, &origin);
    const bool taken = m_slots[0].Adopt(descriptor, origin.name, link);
    m_adopting = outer;
    return taken;
}

PeerOrigin ConnectionControl::originOf(qint32 requestId) const
{
    if (m_adopting)
        return *m_adopting;
    PeerOrigin origin;
    if (m_slots[0].RequestAddress(requestId, &origin.host, &origin.port))
        origin.name = PeerAddress::text(origin.host, origin.port);
    else
        origin.name = m_slots[0].RequestHostIP(requestId);
    return origin;
}

void ConnectionControl::onConnectionRequest(int index, qint32 requestId)
{
    if (index != 0)
        return;
    SocketArray &winsock = m_slots;
    const PeerOrigin origin = originOf(requestId);
    // Not accepted: the socket layer refuses it once this report returns. No slot is taken
    // and nobody is told a new count.
    const std::optional<Refusal> refusal = m_peers.refusal(origin);
    if (refusal == Refusal::Network) {
        m_counters.turnedAway(TurnAwayReason::Network);
        emit refused(origin, *refusal);
        return;
    }
    if (atCap()) {
        m_counters.turnedAway(TurnAwayReason::Full);
        emit turnedAway(origin.name, QStringLiteral("already %1 clients").arg(m_maxClients));
        return;
    }
    if (refusal) {
        m_counters.turnedAway(TurnAwayReason::AddressCap);
        emit refused(origin, *refusal);
        return;
    }
    if (m_bans && !m_bans->isEmpty()) {
        // The ban is by address, whatever the door; a browser behind a trusted proxy is
        // banned by the address it was forwarded from.
        const QDateTime until =
            m_bans->until(canonicalHost(origin.host), QDateTime::currentDateTimeUtc());
        if (until.isValid()) {
            m_counters.turnedAway(TurnAwayReason::Banned);
            emit bannedAway(origin.name, until);
            return;
        }
    }
    int slot = winsock.LowestClosedAboveZero();
    if (slot < 0)
        slot = winsock.Load();
    m_receiver.clearBuffer(slot);
    winsock[slot].LocalPort = 0;
    winsock[slot].SetLineLimit(m_receiver.lineLimit());
    if (!winsock.Accept(slot, requestId))
        return; // the request has gone; the slot stays closed and loaded
    if (winsock[slot].State() == SocketState::Connected)
        m_peers.admit(slot, origin);
    ++m_count;
    emit peerJoined(slot, winsock[slot].RemoteHostIP(), m_count);
    // A newcomer's welcome is its count, then the replay that ends with it, also when the
    // others hear the count only at the end of this turn.
    if (!announceCount()) {
        const QByteArray count = Protocol::ComposeCount(m_count);
        if (m_sender.SendTo(slot, count))
            m_counters.sent(count.size());
    }
    emit statusChanged(RoomStatus::counted(QByteArray::number(m_count)));
    m_counters.replayed(m_sender.HistorySend(slot)); // ends with the count line just sent
}

void ConnectionControl::onClose(int index)
{
    SockEnd(index);
    if (m_sender.isServer()) {
        recount();
        if (index > 0)
            emit peerLeft(index, m_count);
    }
}

void ConnectionControl::onConnect(int)
{
    emit statusChanged(RoomStatus::of(RoomStatus::Kind::Connected));
}

void ConnectionControl::onError(int index, const QString &description)
{
    SockEnd(index);
    if (!m_sender.isServer())
        emit clientError(description);
    else if (index > 0) {
        emit peerFailed(index, description);
        recount(); // a client lost to an error has gone as surely as one that closed
    }
}

void ConnectionControl::endAll()
{
    const int upper = m_slots.UBound();
    for (int i = 0; i <= upper; ++i)
        SockEnd(i);
}

void ConnectionControl::recount()
{
    const int count = 1 + m_slots.ConnectedAboveZero();
    m_count = count;
    if (count > 1) {
        announceCount();
        emit statusChanged(RoomStatus::counted(QByteArray::number(count)));
    } else {
        emit statusChanged(RoomStatus::of(RoomStatus::Kind::Waiting));
    }
}

bool ConnectionControl::atCap() const
{
    if (m_maxClients <= 0)
        return false;
    return m_slots.ConnectedAboveZero() >= m_maxClients;
}

bool ConnectionControl::announceCount()
{
    if (!m_announcedThisTurn) {
        sendCount();
        m_announcedThisTurn = true;
        QTimer::singleShot(0, this, [this] {
            m_announcedThisTurn = false;
            if (std::exchange(m_announcePending, false) && m_sender.isServer() && m_count > 1)
                sendCount();
        });
        return true;
    }
    // A burst of joins or leaves: the ring's count line is brought up to date now, so a
    // newcomer's replay still ends with the current count, and everybody hears it once.
    m_announcePending = true;
    m_sender.record(Protocol::ComposeCount(m_count), countPlace());
    return false;
}

void ConnectionControl::sendCount()
{
    const QByteArray count = Protocol::ComposeCount(m_count);
    m_counters.sent(qint64(count.size()) * m_sender.SockSend(count, countPlace()));
}

SlotSender::RingPlace ConnectionControl::countPlace() const
{
    // Only the latest of consecutive count lines means anything to a newcomer, so a new one
    // takes the place of the one before instead of pushing a drawing line out of the ring.
    return isCountLine(m_sender.history().newest()) ? SlotSender::RingPlace::ReplaceNewest
                                                    : SlotSender::RingPlace::NewEntry;
}

void ConnectionControl::scheduleRecount()
{
    if (m_recountPending)
        return;
    m_recountPending = true;
    QTimer::singleShot(0, this, [this] {
        if (!m_recountPending)
            return; // a start, Disconnect or Unload came first
        m_recountPending = false;
        if (m_sender.isServer())
            recount();
    });
}
