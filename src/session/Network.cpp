/*
 * Builds a session's networking from parts sharing one SocketArray and PeerTable, and wires their
 * signals into this object's own and into each other. Most public methods pass through to one
 * part. Sending and clearing also go to the journal, but only on the server; undoing a clear and
 * bringing back a picture tell the journal whenever one is set. The flow limiter belongs to this
 * object and is started and forgotten per peer from connection control's signals.
 */
#include "Network.h"

#include "BanList.h"
#include "ClearUndo.h"
#include "ConnectionControl.h"
#include "FlowGate.h"
#include "IdleWatch.h"
#include "Journal.h"
#include "KeepAlive.h"
#include "PeerTable.h"
#include "PictureNewcomerReplay.h"
#include "ReceiveDispatcher.h"
#include "canvas/Canvas.h"
#include "net/SlotSender.h"
#include "net/SocketArray.h"
#include "net/SocketElement.h"
#include "protocol/MessageComposer.h"

#include <unistd.h>

Network::Network(Canvas &canvas, QObject *parent)
    : QObject(parent), m_canvas(canvas), m_slots(std::make_unique<SocketArray>()),
      m_peers(std::make_unique<PeerTable>()), m_sender(std::make_unique<SlotSender>(*m_slots)),
      m_dispatcher(
          std::make_unique<ReceiveDispatcher>(*m_slots, *m_sender, canvas, *m_peers, m_counters)),
      m_control(std::make_unique<ConnectionControl>(*m_slots, *m_sender, *m_dispatcher, canvas,
                                                    *m_peers, m_counters)),
      m_keepAlive(std::make_unique<KeepAlive>(*m_sender)),
      m_idle(std::make_unique<IdleWatch>(*m_slots)),
      m_gate(std::make_unique<FlowGate>(*m_slots, *m_dispatcher, m_flow)),
      m_bans(std::make_unique<BanList>()), m_undo(std::make_unique<ClearUndo>(canvas, *m_sender))
{
    m_control->setBans(m_bans.get());
    connect(m_control.get(), &ConnectionControl::bannedAway, this, &Network::bannedAway);
    connect(m_dispatcher.get(), &ReceiveDispatcher::clearedBy, this, &Network::clearedBy);
    // The picture a client's Clear all is about to empty is kept first (a server's only).
    connect(m_dispatcher.get(), &ReceiveDispatcher::aboutToClear, this, [this] {
        if (m_sender->isServer())
            m_undo->keepBeforeClear();
    });
    connect(m_dispatcher.get(), &ReceiveDispatcher::canvasCleared, this,
            [this] { m_undo->canvasCleared(); });
    connect(m_control.get(), &ConnectionControl::statusChanged, this, &Network::statusChanged);
    connect(m_control.get(), &ConnectionControl::clientError, this, &Network::clientError);
    connect(m_control.get(), &ConnectionControl::listenFailed, this, &Network::listenFailed);
    connect(m_control.get(), &ConnectionControl::peerJoined, this, &Network::peerJoined);
    connect(m_control.get(), &ConnectionControl::peerLeft, this, &Network::peerLeft);
    connect(m_control.get(), &ConnectionControl::peerFailed, this, &Network::peerFailed);
    connect(m_dispatcher.get(), &ReceiveDispatcher::statusChanged, this, &Network::statusChanged);
    connect(m_control.get(), &ConnectionControl::slotDropped, this, &Network::slotDropped);
    connect(m_control.get(), &ConnectionControl::turnedAway, this, &Network::turnedAway);
    connect(m_control.get(), &ConnectionControl::refused, this, &Network::refused);
    connect(m_dispatcher.get(), &ReceiveDispatcher::lineRefused, this, &Network::lineRefused);
    ConnectionControl *control = m_control.get();
    // Over-long lines, output backlogs and spent budgets all end through
    // ConnectionControl::DropSlot, each with its own reason.
    connect(m_dispatcher.get(), &ReceiveDispatcher::lineTooLong, control,
            [control](int index) { control->DropSlot(index, DropReason::LineTooLong); });
    connect(m_sender.get(), &SlotSender::outputOverflow, control,
            [control](int index) { control->DropSlot(index, DropReason::Backlog); });
    connect(m_sender.get(), &SlotSender::budgetExceeded, control,
            [control](int index) { control->DropSlot(index, DropReason::Budget); });
    IdleWatch *idle = m_idle.get();
    // A join counts as hearing from the peer, so its idle time starts then.
    connect(control, &ConnectionControl::peerJoined, idle,
            [idle](int index, const QString &, int) { idle->heardFrom(index); });
    connect(idle, &IdleWatch::idle, control,
            [control](int index) { control->DropSlot(index, DropReason::Idle); });
    // A new peer starts with full buckets; one that has gone is forgotten with what it had
    // waiting.
    m_dispatcher->setFlowLimiter(&m_flow);
    connect(control, &ConnectionControl::peerJoined, this,
            [this](int index, const QString &, int) { m_flow.start(index); });
    // peerLeft, peerFailed and slotDropped each forget the peer, so its buckets go however its
    // slot ends.
    connect(control, &ConnectionControl::peerLeft, this,
            [this](int index, int) { m_flow.forget(index); });
    connect(control, &ConnectionControl::peerFailed, this,
            [this](int index, const QString &) { m_flow.forget(index); });
    connect(control, &ConnectionControl::slotDropped, this,
            [this](int index, DropReason) { m_flow.forget(index); });
    connect(m_gate.get(), &FlowGate::throttled, this, &Network::peerThrottled);
}

// The parts go before the sockets they work on; the sockets close last.
Network::~Network()
{
    m_undo.reset();
    m_gate.reset();
    m_idle.reset();
    m_keepAlive.reset();
    m_control.reset();
    m_dispatcher.reset();
    m_sender.reset();
    // The sender goes before the picture replay it was given as a raw pointer, so it never holds
    // it once the replay is gone.
    m_picture.reset();
    m_slots.reset();
    m_peers.reset();
}

Role Network::role() const
{
    return m_sender->role();
}

void Network::setRole(Role role)
{
    m_sender->setRole(role);
}

void Network::SockStart()
{
    // Idle watch is active only in the server role; it is set before the sockets start.
    m_idle->setActive(m_sender->isServer());
    m_control->SockStart(m_server, m_port);
}

void Network::SockEnd(int index)
{
    m_control->SockEnd(index);
}

void Network::SockSend(const QByteArray &line)
{
    // Counted whatever the role; on the server the line also goes to the journal, with peer 0, at
    // the journal's time.
    m_counters.delivered(1, line.size(), m_sender->SockSend(line));
    if (m_journal && m_sender->isServer())
        m_journal->line(0, line, m_journal->now());
}

void Network::HistoryClear()
{
    m_sender->HistoryClear();
}

void Network::ClearAll()
{
    // The picture is kept before the canvas empties. The sender's history, the counters and the
    // journal are touched only on the server.
    if (m_sender->isServer())
        m_undo->keepBeforeClear();
    m_canvas.clear();
    m_undo->canvasCleared();
    const QByteArray clear = Protocol::ComposeClear();
    m_counters.delivered(1, clear.size(), m_sender->SockSend(clear));
    if (m_sender->isServer()) {
        m_sender->HistoryClear();
        m_counters.cleared();
        if (m_journal)
            m_journal->line(0, clear, m_journal->now());
    }
}

void Network::Disconnect()
{
    m_control->Disconnect();
}

void Network::Unload()
{
    m_control->Unload();
}

int Network::ConnCount() const
{
    return m_control->count();
}

quint16 Network::ListeningPort() const
{
    return (*m_slots)[0].ListeningPort();
}

void Network::setListenAddress(const QHostAddress &address)
{
    (*m_slots)[0].LocalAddress = address;
}

void Network::setIdleTimeout(int seconds)
{
    m_idle->setTimeout(seconds);
}

void Network::setMaxClients(int clients)
{
    m_control->setMaxClients(clients);
}

const HistoryRing &Network::historyRing() const
{
    return m_sender->history();
}

void Network::restoreHistory(const HistoryRing &ring)
{
    m_sender->history() = ring;
}

ReplayMode Network::replayMode() const
{
    return m_picture ? ReplayMode::Picture : ReplayMode::Lines;
}

void Network::setReplayMode(ReplayMode mode)
{
    // The same mode again changes nothing, so an existing picture replay is not rebuilt.
    if (mode == replayMode())
        return;
    if (mode == ReplayMode::Picture) {
        ConnectionControl *control = m_control.get();
        // The replay asks control for the connection count each time through the lambda; the
        // sender is given the replay only after it exists, and lets go of it before it is
        // destroyed.
        m_picture = std::make_unique<PictureNewcomerReplay>(m_canvas,
                                                            [control] { return control->count(); });
        m_sender->setNewcomerReplay(m_picture.get());
    } else {
        m_sender->setNewcomerReplay(nullptr);
        m_picture.reset();
    }
}

bool Network::takeConnection(int descriptor, const PeerOrigin &origin, const WebSocketLink *link)
{
    // On the client the descriptor is closed here and false is returned.
    if (!m_sender->isServer()) {
        ::close(descriptor);
        return false;
    }
    return m_control->Adopt(descriptor, origin, link);
}

qint64 Network::outputBudget() const
{
    return m_sender->outputBudget();
}

void Network::setOutputBudget(qint64 bytes)
{
    m_sender->setOutputBudget(bytes);
}

void Network::EndSlot(int index, DropReason reason)
{
    // Index 0 and below are never dropped through here.
    if (index > 0)
        m_control->DropSlot(index, reason);
}

qint64 Network::LinesFrom(int index) const
{
    return m_dispatcher->linesFrom(index);
}

bool Network::UndoClear()
{
    // The journal is told only after the undo succeeded, and in either role.
    if (!m_undo->undo())
        return false;
    if (m_journal)
        m_journal->pictureReplaced();
    return true;
}

bool Network::BringBack(const Picture &picture)
{
    if (!m_undo->bringBack(picture))
        return false;
    if (m_journal)
        m_journal->pictureReplaced();
    return true;
}

void Network::setJournal(Journal *journal)
{
    m_journal = journal;
    // The journal is not owned here; null leaves this object's sends and clears out of the
    // journal.
    m_dispatcher->setJournal(journal);
}

void Network::setFlowLimits(const FlowLimiter::Limits &limits)
{
    m_flow.setLimits(limits);
}
