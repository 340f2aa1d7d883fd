#pragma once

#include "OriginPolicy.h"

#include <QAbstractHttpServer>
#include <QString>

// The HTTP side of the browser's front door: the page files for GET and HEAD, and the
// WebSocket upgrade, let through only at /ws and only for an allowed origin. Every answer
// carries the security headers; anything else is 404 (or 405, 403).
class PageServer : public QAbstractHttpServer
{
    Q_OBJECT
public:
    explicit PageServer(QObject *parent = nullptr);

    void setOriginPolicy(const OriginPolicy &policy) { m_policy = policy; }
    const OriginPolicy &originPolicy() const { return m_policy; }

    // The one path the WebSocket is served on.
    static QString socketPath();

signals:
    // An upgrade turned away before its handshake, for the log.
    void upgradeRefused(const QString &peer, const QString &why);

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    // Why an upgrade request may not become a WebSocket; empty when it may.
    QString refusal(const QHttpServerRequest &request) const;
    void answer(const QHttpServerRequest &request, QTcpSocket *socket);

    OriginPolicy m_policy;
};
