#pragma once

#include <QObject>
#include <QString>
#include <set>
#include <vector>

#include "SocketState.h"
#include "WebSocketDecoder.h"

class SocketElement;

// The array of socket elements addressed by slot index (Winsock). Element 0 always exists;
// further elements are loaded one above the upper bound and unloaded from the top. Every
// element's events are passed on with its index.
class SocketArray : public QObject
{
    Q_OBJECT
public:
    explicit SocketArray(QObject *parent = nullptr);
    ~SocketArray() override;

    // Highest loaded index.
    int UBound() const { return int(m_elements.size()) - 1; }
    // Element index (0 to UBound).
    SocketElement &operator[](int index) const;
    // Loads a new, closed element at UBound + 1 and returns its index.
    int Load();
    // Unloads the top element (index > 0 and == UBound); closes it first.
    bool Unload(int index);
    // Element index takes over a request reported by any listening element.
    bool Accept(int index, qint32 requestId);
    // Elements above 0 that are connected, and the lowest closed one above 0 (-1 when none):
    // kept as states change, so a room with thousands of slots does not scan them per join.
    int ConnectedAboveZero() const { return m_connectedAboveZero; }
    int LowestClosedAboveZero() const
    {
        return m_closedAboveZero.empty() ? -1 : *m_closedAboveZero.begin();
    }

signals:
    void connected(int index);
    void connectionRequest(int index, qint32 requestId);
    // Around the requests of one readiness of a listening element.
    void requestBurst(int index, bool starting);
    void dataArrival(int index, qint64 bytesTotal);
    void closed(int index);
    void error(int index, const QString &description);
    // A listening element could not take a connection and closed it at once.
    void turnedAway(const QString &address, const QString &why);
    // An element above 0 is no longer connected (closed, failed, the peer gone, unloaded):
    // emitted at once, inside the call that changed it, for bookkeeping only, never for
    // anything that sends or closes.
    void connectionEnded(int index);
    // A WebSocket connection broke the protocol or stopped taking what it is sent
    // (SocketElement::webSocketFault); it has to be closed.
    void webSocketFault(int index, WebSocketDecoder::Fault fault);

private:
    void wire(SocketElement *element, int index);
    void track(int index, SocketState from, SocketState to);

    std::vector<SocketElement *> m_elements;
    std::set<int> m_closedAboveZero;
    std::set<int> m_listening;
    int m_connectedAboveZero = 0;
};
