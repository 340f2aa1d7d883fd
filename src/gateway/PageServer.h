#pragma once

#include "AccessKeys.h"
#include "HttpSite.h"
#include "OriginPolicy.h"
#include "PageAnswer.h"
#include "session/PeerKind.h"

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QString>

class RequestHead;

// What the browser's front door answers: the page files for GET and HEAD, and whether a
// WebSocket upgrade may go on, only at /ws, only for an allowed origin and with a key when
// keys are set, and as whom: the peer's kind and its address (a trusted proxy's forwarded
// one). Every answer carries the security headers; anything else is 404 (or 405, 403).
class PageServer : public HttpSite
{
public:
    void setOriginPolicy(const OriginPolicy &policy) { m_policy = policy; }
    const OriginPolicy &originPolicy() const { return m_policy; }
    void setKeys(const AccessKeys &keys) { m_keys = keys; }
    const AccessKeys &keys() const { return m_keys; }
    // Proxies whose X-Forwarded-For or Forwarded name the browser's address.
    void setTrustedProxies(const QList<QHostAddress> &proxies) { m_proxies = proxies; }
    const QList<QHostAddress> &trustedProxies() const { return m_proxies; }

    // The one path the WebSocket is served on.
    static QString socketPath();

    // The answer to a request that asks for no WebSocket.
    PageAnswer answer(const RequestHead &request) const override;
    Upgrade upgrade(const RequestHead &request, const QHostAddress &host,
                    quint16 port) const override;
    // The answer to a refused upgrade; the connection ends after it.
    static PageAnswer answer(const Upgrade &refusal);
    PageAnswer refusalAnswer(const Upgrade &refusal) const override { return answer(refusal); }
    // Who a request is: the connection's address, or a trusted proxy's forwarded one.
    PeerOrigin originOf(const RequestHead &request, const QHostAddress &host, quint16 port,
                        PeerKind kind) const;

private:
    // A page file's bytes, read once: the files are compiled in and never change.
    QByteArray content(const QString &resource) const;

    OriginPolicy m_policy;
    AccessKeys m_keys;
    QList<QHostAddress> m_proxies;
    mutable QHash<QString, QByteArray> m_files;
};
