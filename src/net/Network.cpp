/*
 * Front for the networking parts. It owns one NetContext and builds SlotSender, ConnectionControl,
 * ReceiveDispatcher and KeepAlive over it; each part is given the context and the sender by
 * reference. Most methods forward to one part or read or write a context field. The constructor
 * passes the parts' signals outward and sends overflow and overlong-line signals to
 * ConnectionControl::DropSlot with the matching DropReason. The destructor resets every part
 * before the context they refer to.
 */
#include "Network.h"

#include "ConnectionControl.h"
#include "KeepAlive.h"
#include "NetContext.h"
#include "ReceiveDispatcher.h"
#include "SlotSender.h"
#include "SocketElement.h"
#include "canvas/Canvas.h"
#include "canvas/PictureReplay.h"
#include "protocol/MessageComposer.h"

#include <unistd.h>

Network::Network(Canvas &canvas, QObject *parent)
    : QObject(parent), m_canvas(canvas), m_context(std::make_unique<NetContext>()),
      m_sender(std::make_unique<SlotSender>(*m_context)),
      m_control(std::make_unique<ConnectionControl>(*m_context, *m_sender, canvas)),
      m_dispatcher(std::make_unique<ReceiveDispatcher>(*m_context, *m_sender, canvas)),
      m_keepAlive(std::make_unique<KeepAlive>(*m_context, *m_sender))
{
    connect(m_control.get(), &ConnectionControl::statusChanged, this, &Network::statusChanged);
    connect(m_control.get(), &ConnectionControl::clientError, this, &Network::clientError);
    connect(m_control.get(), &ConnectionControl::listenFailed, this, &Network::listenFailed);
    connect(m_control.get(), &ConnectionControl::peerJoined, this, &Network::peerJoined);
    connect(m_control.get(), &ConnectionControl::peerLeft, this, &Network::peerLeft);
    connect(m_control.get(), &ConnectionControl::peerFailed, this, &Network::peerFailed);
    connect(m_dispatcher.get(), &ReceiveDispatcher::statusChanged, this, &Network::statusChanged);
    connect(m_control.get(), &ConnectionControl::slotDropped, this, &Network::slotDropped);
    connect(m_control.get(), &ConnectionControl::turnedAway, this, &Network::turnedAway);
    ConnectionControl *control = m_control.get();
    // control is the context object, so these connections end with it; the lambdas hold only its
    // raw pointer.
    connect(m_dispatcher.get(), &ReceiveDispatcher::lineTooLong, control,
            [control](int index) { control->DropSlot(index, DropReason::LineTooLong); });
    connect(m_sender.get(), &SlotSender::outputOverflow, control,
            [control](int index) { control->DropSlot(index, DropReason::Backlog); });
    connect(m_sender.get(), &SlotSender::budgetExceeded, control,
            [control](int index) { control->DropSlot(index, DropReason::Budget); });
}

// The parts go before the state they work on; the sockets close with the state.
Network::~Network()
{
    // KeepAlive, the dispatcher and the control go first, because each holds a reference to the
    // sender and the context.
    m_keepAlive.reset();
    m_dispatcher.reset();
    m_control.reset();
    m_sender.reset();
    m_context.reset();
}

qint16 Network::Mode() const
{
    return m_context->Mode;
}

void Network::setMode(qint16 mode)
{
    // Any non-zero value is stored as 1; for example, setMode(-3) makes a server.
    m_context->Mode = mode != 0 ? 1 : 0;
}

void Network::SockStart()
{
    m_control->SockStart(m_server, m_port);
}

void Network::SockEnd(int index)
{
    m_control->SockEnd(index);
}

void Network::SockSend(const QByteArray &line)
{
    m_sender->SockSend(line);
}

void Network::HistoryClear()
{
    m_sender->HistoryClear();
}

void Network::ClearAll()
{
    // The local canvas is cleared and the clear is sent to peers. A server also empties its
    // history, so later newcomers do not replay the drawing from before the clear.
    m_canvas.clear();
    m_sender->SockSend(Protocol::ComposeClear());
    if (m_context->isServer())
        m_sender->HistoryClear();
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
    return m_context->ConnCount;
}

quint16 Network::ListeningPort() const
{
    // On a server, slot 0 is the listening socket.
    return m_context->Winsock[0].ListeningPort();
}

void Network::setListenAddress(const QHostAddress &address)
{
    m_context->Winsock[0].LocalAddress = address;
}

void Network::setMaxClients(int clients)
{
    // Zero or a negative count means no cap, stored as 0.
    m_context->MaxClients = clients > 0 ? clients : 0;
}

const HistoryRing &Network::historyRing() const
{
    return m_context->History;
}

void Network::restoreHistory(const HistoryRing &ring)
{
    m_context->History = ring;
}

ReplayMode Network::replayMode() const
{
    return m_picture ? ReplayMode::Picture : ReplayMode::Lines;
}

void Network::setReplayMode(ReplayMode mode)
{
    // Asking for the current mode keeps the existing PictureReplay instead of building a new one.
    if (mode == replayMode())
        return;
    if (mode == ReplayMode::Picture) {
        m_picture = std::make_unique<PictureReplay>(m_canvas);
        // The sender gets the replay only after it is built.
        m_sender->setPictureReplay(m_picture.get());
    } else {
        // The sender drops its pointer before the PictureReplay it points to is destroyed.
        m_sender->setPictureReplay(nullptr);
        m_picture.reset();
    }
}

bool Network::takeConnection(int descriptor, const QString &peer)
{
    // A client has no listening slot to adopt into. The descriptor is closed here because the
    // caller handed over ownership.
    if (!m_context->isServer()) {
        ::close(descriptor);
        return false;
    }
    // Slot 0 adopts the descriptor, and its result is passed back.
    return m_context->Winsock[0].Adopt(descriptor, peer);
}

qint64 Network::outputBudget() const
{
    return m_context->OutputBudget;
}

void Network::setOutputBudget(qint64 bytes)
{
    // The value is stored as given, with no check on its range.
    m_context->OutputBudget = bytes;
}
