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

void PageListener::incomingConnection(qintptr descriptor)
{
    auto *socket = new BoundedSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        ::close(int(descriptor)); // the descriptor is still ours
        return;
    }
    socket->setReadBufferSize(ReadBuffer);
    addPendingConnection(socket);
}
