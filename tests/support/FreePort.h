#pragma once

#include <QTcpServer>

// A TCP port that nothing listens on right now, for a test server to take; 0 if none.
inline quint16 freePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::Any, 0))
        return 0;
    return probe.serverPort();
}
