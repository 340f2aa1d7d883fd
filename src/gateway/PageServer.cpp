#include "PageServer.h"

#include "PageFiles.h"
#include "WebPeer.h"

#include <QFile>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QTcpSocket>
#include <QUrl>

namespace {

using Status = QHttpServerResponder::StatusCode;

bool isUpgrade(const QHttpServerRequest &request)
{
    return request.value("upgrade").compare("websocket", Qt::CaseInsensitive) == 0;
}

} // namespace

PageServer::PageServer(QObject *parent) : QAbstractHttpServer(parent) {}

QString PageServer::socketPath()
{
    return QStringLiteral("/ws");
}

bool PageServer::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    if (isUpgrade(request)) {
        // True hands the connection to the WebSocket handshake; false answers it below and
        // closes it.
        const QString why = refusal(request);
        if (why.isEmpty())
            return true;
        emit upgradeRefused(WebPeer::text(socket->peerAddress(), socket->peerPort()), why);
        return false;
    }
    answer(request, socket);
    return true;
}

void PageServer::missingHandler(const QHttpServerRequest &request, QTcpSocket *socket)
{
    // Only refused upgrades come here; they learn no more than "forbidden".
    QHttpServerResponder responder = makeResponder(request, socket);
    const QByteArray body = "forbidden\n";
    responder.writeStatusLine(Status::Forbidden);
    for (const auto &[name, value] : PageFiles::securityHeaders())
        responder.writeHeader(name, value);
    responder.writeHeader("Content-Type", "text/plain; charset=utf-8");
    responder.writeHeader("Content-Length", QByteArray::number(body.size()));
    responder.writeBody(body);
}

QString PageServer::refusal(const QHttpServerRequest &request) const
{
    if (request.url().path(QUrl::FullyEncoded) != socketPath())
        return QStringLiteral("WebSocket outside %1").arg(socketPath());
    const QByteArray origin = request.value("origin");
    if (!m_policy.allows(origin, request.value("host")))
        return origin.isEmpty() ? QStringLiteral("no origin")
                                : QStringLiteral("origin %1 not allowed")
                                      .arg(QString::fromLatin1(origin.left(200)));
    return QString();
}

void PageServer::answer(const QHttpServerRequest &request, QTcpSocket *socket)
{
    QHttpServerResponder responder = makeResponder(request, socket);
    const QHttpServerRequest::Method method = request.method();
    const bool head = method == QHttpServerRequest::Method::Head;
    Status status = Status::Ok;
    QByteArray type = "text/plain; charset=utf-8";
    QByteArray body;
    if (method != QHttpServerRequest::Method::Get && !head) {
        status = Status::MethodNotAllowed;
        body = "method not allowed\n";
    } else {
        const PageFiles::File file = PageFiles::find(request.url().path(QUrl::FullyEncoded));
        QFile resource(file.resource);
        if (!file.resource.isEmpty() && resource.open(QIODevice::ReadOnly)) {
            type = file.type;
            body = resource.readAll();
        } else {
            status = Status::NotFound;
            body = "not found\n";
        }
    }
    responder.writeStatusLine(status);
    for (const auto &[name, value] : PageFiles::securityHeaders())
        responder.writeHeader(name, value);
    if (status == Status::MethodNotAllowed)
        responder.writeHeader("Allow", "GET, HEAD");
    responder.writeHeader("Content-Type", type);
    responder.writeHeader("Content-Length", QByteArray::number(body.size()));
    responder.writeBody(head ? QByteArray() : body);
}
