#pragma once

#include "PeerSummary.h"

#include <QHostAddress>
#include <QString>

// A slot's peer name as the socket layer gives it ("127.0.0.1:5555", "[::1]:5555", or
// "web 127.0.0.1:5555" for a browser adopted from the gateway), taken apart.
struct PeerName
{
    PeerKind kind = PeerKind::Tcp;
    QString address;   // the name without its kind: "host:port"
    QHostAddress host; // null when the name holds no address
    quint16 port = 0;

    static PeerName parse(const QString &name);
};

// A host address as a command line or a file names one, in its one canonical form (an IPv4
// address seen through IPv6 is the IPv4 address); null when the text is none.
QHostAddress canonicalHost(const QString &text);
QHostAddress canonicalHost(const QHostAddress &address);
