#pragma once

#include <QByteArrayView>
#include <QHostAddress>
#include <QString>

#include <optional>

// How a peer is named in the log ("127.0.0.1:5555", "[::1]:5555"), and addresses read
// strictly from text that others wrote (headers, command lines).
namespace PeerAddress {

// A dual-stack listener sees IPv4 peers as ::ffff:a.b.c.d; they are named as IPv4.
QString text(const QHostAddress &address, quint16 port);
// The address alone, named the same way ("127.0.0.1", "::1", without brackets).
QString hostText(const QHostAddress &address);
// The address with an IPv4-mapped IPv6 address turned into IPv4, so that one machine has one
// form wherever it came from; no scope id.
QHostAddress plain(const QHostAddress &address);
// An IPv4 address in dotted-decimal form (four parts, no leading zeros) or an IPv6 address
// in its text form, nothing else: no host names, no short forms ("127.1"), no scope, no
// blanks. The address comes back plain().
std::optional<QHostAddress> parse(QByteArrayView text);
// The peer of a connected descriptor, plain(); false when it has no address (one end of a
// socket pair) or is not connected.
bool ofDescriptor(int descriptor, QHostAddress *host, quint16 *port);

} // namespace PeerAddress
