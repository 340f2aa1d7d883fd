#pragma once

#include <QTcpServer>

class BoundedSocket;

// The TCP listener of the web port. Each connection is a BoundedSocket that reads at most a
// bounded amount ahead, so a request or a WebSocket that never ends holds a bounded buffer, not
// a growing one. When a connection cannot be taken (no descriptor left), the listener rests
// RestMs and takes connections again instead of stopping for good.
class PageListener : public QTcpServer
{
    Q_OBJECT
public:
    // Bytes a connection buffers at most: more than one whole WebSocket frame of the
    // longest message, so a frame always fits.
    static constexpr qint64 ReadBuffer = 64 * 1024;
    static constexpr int RestMs = 50;

    explicit PageListener(QObject *parent = nullptr);

    // From now on a new connection comes as its bare descriptor (opened()), not as a pending
    // socket: its reader decides whether it needs one (socketFor).
    void handOverDescriptors() { m_handOver = true; }
    // A bounded socket for a descriptor accepted here; null (the descriptor closed) when Qt
    // cannot take it.
    static BoundedSocket *socketFor(qintptr descriptor, QObject *parent);

signals:
    // A new connection, with handOverDescriptors(): the descriptor is the receiver's.
    void opened(int descriptor);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    bool m_handOver = false;
};
