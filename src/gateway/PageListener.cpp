#include "PageListener.h"

#include <QTcpSocket>

void PageListener::incomingConnection(qintptr descriptor)
{
    auto *socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    socket->setReadBufferSize(ReadBuffer);
    addPendingConnection(socket);
}
