/*
 * Answers the web port's requests in two ways: answer(RequestHead) serves GET and HEAD from the
 * page files through a cache of each resource's bytes, while upgrade() checks a WebSocket request
 * in a fixed order (path, origin, handshake, version, key) and stops at the first refusal.
 * originOf names the peer, taking a forwarded address only behind a listed proxy; answer(Upgrade)
 * turns a refusal into a short closing answer without its reason.
 */
#include "PageServer.h"

#include "ForwardedFor.h"
#include "PageFiles.h"
#include "RequestHead.h"
#include "WebPeer.h"
#include "net/PeerAddress.h"

#include <QFile>

QString PageServer::socketPath()
{
    return QStringLiteral("/ws");
}

PageAnswer PageServer::answer(const RequestHead &request) const
{
    const bool head = request.method() == "HEAD";
    if (request.method() != "GET" && !head) {
        PageAnswer answer = PageAnswer::text(405, "method not allowed\n", false);
        answer.fields.append(qMakePair(QByteArray("Allow"), QByteArray("GET, HEAD")));
        return answer;
    }
    const PageFiles::File file = PageFiles::find(QString::fromLatin1(request.path()));
    // A path that names no file and a resource that will not open both give a null array, and so a
    // 404.
    const QByteArray bytes = file.resource.isEmpty() ? QByteArray() : content(file.resource);
    if (bytes.isNull())
        return PageAnswer::text(404, "not found\n", false);
    PageAnswer answer;
    answer.type = file.type;
    answer.body = bytes;
    answer.headOnly = head;
    return answer;
}

PageServer::Upgrade PageServer::upgrade(const RequestHead &request, const QHostAddress &host,
                                        quint16 port) const
{
    Upgrade upgrade;
    // Worked out first so that a refusal carries the peer too; it starts as a web peer.
    upgrade.origin = originOf(request, host, port, PeerKind::Web);
    const auto refused = [&upgrade](int status, const QString &why) {
        upgrade.status = status;
        upgrade.why = why;
        return upgrade;
    };
    if (QString::fromLatin1(request.path()) != socketPath())
        return refused(403, QStringLiteral("WebSocket outside %1").arg(socketPath()));
    const QByteArray origin = request.field("origin");
    if (!m_policy.allows(origin, request.field("host")))
        return refused(403, origin.isEmpty() ? QStringLiteral("no origin")
                                             : QStringLiteral("origin %1 not allowed")
                                                   .arg(QString::fromLatin1(origin.left(200))));
    // What Qt's WebSocket server would refuse is refused here, with its reason in the log.
    const QByteArray key = QByteArray::fromBase64(request.field("sec-websocket-key"));
    // HEAD is refused here though answer() serves it. The key must be sent once, as 24 base64
    // characters that decode to 16 bytes.
    if (request.method() != "GET" || request.minorVersion() < 1 ||
        !request.hasToken("connection", "upgrade") || key.size() != 16 ||
        request.field("sec-websocket-key").size() != 24 ||
        request.fieldCount("sec-websocket-key") != 1)
        return refused(400, QStringLiteral("malformed WebSocket handshake"));
    if (request.field("sec-websocket-version") != "13")
        return refused(426, QStringLiteral("WebSocket version not 13"));
    const AccessKeys::Verdict verdict = m_keys.check(request);
    if (verdict.status)
        return refused(verdict.status, verdict.why);
    // The key may make the peer another kind, whose name is then worked out again.
    if (verdict.kind != PeerKind::Web)
        upgrade.origin = originOf(request, host, port, verdict.kind);
    upgrade.protocol = verdict.protocol;
    return upgrade;
}

PeerOrigin PageServer::originOf(const RequestHead &request, const QHostAddress &host, quint16 port,
                                PeerKind kind) const
{
    PeerOrigin origin{kind, PeerAddress::plain(host), port, QString()};
    if (m_proxies.contains(origin.host)) {
        // What a trusted proxy says replaces its own address; without a readable hop the
        // peer stays the proxy, as when the headers are not there at all.
        if (const std::optional<ForwardedFor::Hop> hop = ForwardedFor::lastHop(request)) {
            origin.host = hop->host;
            // A hop without a port keeps the connection's own port.
            if (hop->port != 0)
                origin.port = hop->port;
        }
    }
    origin.name = WebPeer::text(origin.host, origin.port, kind);
    return origin;
}

PageAnswer PageServer::answer(const Upgrade &refusal)
{
    // A refused upgrade learns no more than its status.
    switch (refusal.status) {
    case 403:
        return PageAnswer::text(403, "forbidden\n", true);
    case 426: {
        PageAnswer answer = PageAnswer::text(426, "upgrade required\n", true);
        // The one version this server takes.
        answer.fields.append(qMakePair(QByteArray("Sec-WebSocket-Version"), QByteArray("13")));
        return answer;
    }
    // Any other status, 400 included, keeps its number but says only "bad request".
    default:
        return PageAnswer::text(refusal.status, "bad request\n", true);
    }
}

QByteArray PageServer::content(const QString &resource) const
{
    const auto cached = m_files.constFind(resource);
    if (cached != m_files.constEnd())
        return *cached;
    QFile file(resource);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = file.readAll();
    // answer() takes a null array for a missing file, so an empty file must not come back null.
    if (bytes.isNull())
        bytes = QByteArray(""); // an empty file is still a file
    // A failed open is not cached and is tried again on the next request.
    m_files.insert(resource, bytes);
    return bytes;
}
