#include "PageListener.h"

#include "BoundedSocket.h"

#include <QTimer>

#include <unistd.h>

PageListener::PageListener(QObject *parent) : QTcpServer(parent)
{
    // Qt pauses accepting after any error but a temporary one, out of descriptors included.
    connect(this, &QTcpServer::acceptError, this,
            [this] { QTimer::singleShot(RestMs, this, [this] { resumeAccepting(); }); });
}

BoundedSocket *PageListener::socketFor(qintptr descriptor, QObject *parent)
{
    auto *socket = new BoundedSocket(parent);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        ::close(int(descriptor)); // the descriptor is still ours
        return nullptr;
    }
    socket->setReadBufferSize(ReadBuffer);
    return socket;
}

void PageListener::incomingConnection(qintptr descriptor)
{
    if (m_handOver) {
        emit opened(int(descriptor));
        return;
    }
    if (BoundedSocket *socket = socketFor(descriptor, this))
        addPendingConnection(socket);
}
