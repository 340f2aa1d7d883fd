/*
 * Keeps a growable array of socket elements addressed by slot index, with element 0 made at
 * construction. Load adds at the top and Unload removes only the top, so an element's index never
 * changes while it is loaded. wire passes on each element's signals with its index. track is
 * driven by each element's stateChanged and keeps the listening set, the closed set above 0 and
 * the connected count in step, so a lookup needs no scan; it emits connectionEnded when a slot
 * above 0 leaves Connected.
 */
#include "SocketArray.h"

#include "SocketElement.h"

SocketArray::SocketArray(QObject *parent) : QObject(parent)
{
    Load();
}

SocketArray::~SocketArray() = default; // elements are children

SocketElement &SocketArray::operator[](int index) const
{
    Q_ASSERT(index >= 0 && index <= UBound());
    return *m_elements[size_t(index)];
}

int SocketArray::Load()
{
    auto *element = new SocketElement(this);
    const int index = int(m_elements.size());
    m_elements.push_back(element);
    // A new element starts closed, so a slot above 0 joins the closed set at once; slot 0 is never
    // tracked there.
    if (index > 0)
        m_closedAboveZero.insert(index);
    wire(element, index);
    return index;
}

bool SocketArray::Unload(int index)
{
    if (index <= 0 || index != UBound())
        return false;
    SocketElement *element = m_elements.back();
    m_elements.pop_back();
    // The signals are cut before Close, so track is called by hand with the old state; a connected
    // top slot still lowers the count by one and raises connectionEnded.
    disconnect(element, nullptr, this, nullptr);
    track(index, element->State(), SocketState::Closed);
    // After track, which has just put the slot back into the closed set.
    m_closedAboveZero.erase(index);
    element->Close();
    element->deleteLater(); // an unload may come from inside one of its events
    return true;
}

bool SocketArray::Accept(int index, qint32 requestId)
{
    if (index < 0 || index > UBound())
        return false;
    // Copied: the takeover changes states, and with them the set.
    const std::vector<int> listening(m_listening.begin(), m_listening.end());
    for (int at : listening) {
        SocketElement &listener = (*this)[at];
        // Only listeners holding requests are tried; the first takeover that succeeds wins, and an
        // id no listener knows gives false.
        if (listener.PendingRequests() > 0 && (*this)[index].Accept(listener, requestId))
            return true;
    }
    return false;
}

void SocketArray::track(int index, SocketState from, SocketState to)
{
    if (from == SocketState::Listening)
        m_listening.erase(index);
    if (to == SocketState::Listening)
        m_listening.insert(index);
    if (index == 0)
        return;
    if (to == SocketState::Connected)
        ++m_connectedAboveZero;
    if (from == SocketState::Closed)
        m_closedAboveZero.erase(index);
    if (to == SocketState::Closed)
        m_closedAboveZero.insert(index);
    if (from == SocketState::Connected && to != SocketState::Connected) {
        --m_connectedAboveZero;
        emit connectionEnded(index);
    }
}

void SocketArray::wire(SocketElement *element, int index)
{
    // The index is captured by value; it stays right because only the top element is ever
    // unloaded.
    connect(element, &SocketElement::connected, this, [this, index] { emit connected(index); });
    connect(element, &SocketElement::connectionRequest, this,
            [this, index](qint32 requestId) { emit connectionRequest(index, requestId); });
    connect(element, &SocketElement::requestBurst, this,
            [this, index](bool starting) { emit requestBurst(index, starting); });
    connect(element, &SocketElement::dataArrival, this,
            [this, index](qint64 bytesTotal) { emit dataArrival(index, bytesTotal); });
    connect(element, &SocketElement::closed, this, [this, index] { emit closed(index); });
    connect(element, &SocketElement::error, this,
            [this, index](const QString &description) { emit error(index, description); });
    connect(element, &SocketElement::turnedAway, this, &SocketArray::turnedAway);
    connect(element, &SocketElement::webSocketFault, this,
            [this, index](WebSocketDecoder::Fault fault) { emit webSocketFault(index, fault); });
    connect(element, &SocketElement::stateChanged, this,
            [this, index](SocketState from, SocketState to) { track(index, from, to); });
}
