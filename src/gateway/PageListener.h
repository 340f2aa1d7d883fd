#pragma once

#include <QTcpServer>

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

protected:
    void incomingConnection(qintptr descriptor) override;
};
