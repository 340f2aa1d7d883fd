#include "Network.h"

#include "ConnectionControl.h"
#include "KeepAlive.h"
#include "NetContext.h"
#include "ReceiveDispatcher.h"
#include "SlotSender.h"
#include "SocketElement.h"
#include "canvas/Canvas.h"
#include "protocol/MessageComposer.h"

Network::Network(Canvas &canvas, QObject *parent)
    : QObject(parent), m_canvas(canvas), m_context(std::make_unique<NetContext>(Mode)),
      m_sender(std::make_unique<SlotSender>(*m_context)),
      m_control(std::make_unique<ConnectionControl>(*m_context, *m_sender, canvas)),
      m_dispatcher(std::make_unique<ReceiveDispatcher>(*m_context, *m_sender, canvas)),
      m_keepAlive(std::make_unique<KeepAlive>(*m_context, *m_sender))
{
    connect(m_control.get(), &ConnectionControl::statusChanged, this, &Network::statusChanged);
    connect(m_control.get(), &ConnectionControl::clientError, this, &Network::clientError);
    connect(m_control.get(), &ConnectionControl::listenFailed, this, &Network::listenFailed);
    connect(m_dispatcher.get(), &ReceiveDispatcher::statusChanged, this, &Network::statusChanged);
    connect(m_control.get(), &ConnectionControl::slotDropped, this, &Network::slotDropped);
    connect(m_control.get(), &ConnectionControl::turnedAway, this, &Network::turnedAway);
    ConnectionControl *control = m_control.get();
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
    m_keepAlive.reset();
    m_dispatcher.reset();
    m_control.reset();
    m_sender.reset();
    m_context.reset();
}

void Network::SockStart()
{
    m_control->SockStart(Server, Port);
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
    m_canvas.clear();
    m_sender->SockSend(Protocol::ComposeClear());
    if (Mode != 0)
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

void Network::SockRelay(const QByteArray &line, int from)
{
    m_sender->SockRelay(line, from);
}

void Network::HistorySend(int slot)
{
    m_sender->HistorySend(slot);
}

void Network::Receive(int index, const QByteArray &data)
{
    m_dispatcher->Receive(index, data);
}

void Network::timerPing_Timer()
{
    m_keepAlive->timerPing_Timer();
}

int Network::pingInterval() const
{
    return m_keepAlive->timerPing().interval();
}

bool Network::pingActive() const
{
    return m_keepAlive->timerPing().isActive();
}

int Network::HistPos() const
{
    return m_context->History.HistPos();
}

QByteArray Network::History(int index) const
{
    return m_context->History.entry(index);
}

QByteArray Network::historyReplay() const
{
    return m_context->History.replay();
}

int Network::UBound() const
{
    return m_context->Winsock.UBound();
}

qint16 Network::SlotState(int index) const
{
    if (index < 0 || index > m_context->Winsock.UBound())
        return -1;
    return m_context->Winsock[index].State();
}

int Network::RecvBufCount() const
{
    return int(m_context->RecvBuf.size());
}

QByteArray Network::RecvBuf(int index) const
{
    return m_context->RecvBuf.value(index);
}

quint16 Network::ListeningPort() const
{
    return m_context->Winsock[0].ListeningPort();
}

qint64 Network::outputLimit() const
{
    return m_context->OutputLimit;
}

void Network::setOutputLimit(qint64 bytes)
{
    m_context->OutputLimit = bytes;
}

qint64 Network::outputBudget() const
{
    return m_context->OutputBudget;
}

void Network::setOutputBudget(qint64 bytes)
{
    m_context->OutputBudget = bytes;
}
