/*
 * Splits a socket-layer peer name into kind, address, host and port, and brings host text or
 * addresses to one canonical form, with mapped IPv4 folded to plain IPv4. A name that does not
 * parse keeps its kind and address but has a null host and port 0.
 */
#include "PeerName.h"

namespace {

const QString WebPrefix = QStringLiteral("web ");

} // namespace

PeerName PeerName::parse(const QString &name)
{
    PeerName peer;
    peer.address = name;
    if (name.startsWith(WebPrefix)) {
        peer.kind = PeerKind::Web;
        peer.address = name.mid(WebPrefix.size());
    }
    const QString &text = peer.address;
    QString host;
    QString port;
    if (text.startsWith(QLatin1Char('['))) {
        // Bracketed form: "[::1]:5555" gives host "::1" and port "5555"; without "]:" nothing more
        // is parsed.
        const qsizetype close = text.indexOf(QLatin1String("]:"));
        if (close < 0)
            return peer;
        host = text.mid(1, close - 1);
        port = text.mid(close + 2);
    } else {
        const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
        if (colon < 0)
            return peer;
        host = text.left(colon);
        port = text.mid(colon + 1);
    }
    bool ok = false;
    const uint number = port.toUInt(&ok);
    // A port that is not a number, or is past 65535, leaves the host null.
    if (!ok || number > 65535)
        return peer;
    peer.host = canonicalHost(host);
    peer.port = quint16(number);
    return peer;
}

QHostAddress canonicalHost(const QString &text)
{
    // Only a bare address: no port, no brackets, no scope a file could smuggle in.
    if (text.isEmpty() || text.size() > 45 || text.contains(QLatin1Char('%')))
        return QHostAddress();
    QHostAddress address;
    if (!address.setAddress(text))
        return QHostAddress();
    return canonicalHost(address);
}

QHostAddress canonicalHost(const QHostAddress &address)
{
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    if (mapped && address.protocol() == QAbstractSocket::IPv6Protocol)
        return QHostAddress(v4);
    return address;
}
