#pragma once

#include <QTcpServer>

// The TCP listener of the page server. Each connection reads at most a bounded amount ahead,
// so a request or a WebSocket that never ends holds a bounded buffer, not a growing one.
class PageListener : public QTcpServer
{
    Q_OBJECT
public:
    // Bytes a connection buffers at most: more than one whole WebSocket frame of the
    // longest message, so a frame always fits.
    static constexpr qint64 ReadBuffer = 64 * 1024;

    explicit PageListener(QObject *parent = nullptr) : QTcpServer(parent) {}

protected:
    void incomingConnection(qintptr descriptor) override;
};
