/*
 * Builds the head of the 101 answer that completes a WebSocket handshake, with the accept value
 * computed from the request's key.
 */
#include "SocketUpgrade.h"

#include <QCryptographicHash>

namespace SocketUpgrade {

QByteArray acceptValue(QByteArrayView key)
{
    static constexpr char Guid[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    QCryptographicHash hash(QCryptographicHash::Sha1);
    // The key is hashed as its base64 text, not decoded, followed by the fixed text.
    hash.addData(key);
    hash.addData(QByteArrayView(Guid));
    return hash.result().toBase64();
}

QByteArray answer(QByteArrayView key, QByteArrayView protocol)
{
    QByteArray head = "HTTP/1.1 101 Switching Protocols\r\n"
                      "Upgrade: websocket\r\n"
                      "Connection: Upgrade\r\n"
                      "Sec-WebSocket-Accept: " +
                      acceptValue(key) + "\r\n";
    if (!protocol.isEmpty())
        head += "Sec-WebSocket-Protocol: " + protocol.toByteArray() + "\r\n";
    // The extra CR LF is the empty line that ends the head.
    return head + "\r\n";
}

} // namespace SocketUpgrade
