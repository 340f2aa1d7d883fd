#pragma once

#include "HttpSite.h"
#include "OriginPolicy.h"
#include "PageAnswer.h"

#include <QHash>
#include <QString>

class RequestHead;

// What the browser's front door answers: the page files for GET and HEAD, and whether a
// WebSocket upgrade may go on, only at /ws and only for an allowed origin. Every answer
// carries the security headers; anything else is 404 (or 405, 403).
class PageServer : public HttpSite
{
public:
    void setOriginPolicy(const OriginPolicy &policy) { m_policy = policy; }
    const OriginPolicy &originPolicy() const { return m_policy; }

    // The one path the WebSocket is served on.
    static QString socketPath();

    // The answer to a request that asks for no WebSocket.
    PageAnswer answer(const RequestHead &request) const override;
    // Only at the socket path, only for an allowed origin, only a well-formed handshake.
    Refusal refusal(const RequestHead &request) const override;
    // The answer to a refused upgrade; the connection ends after it.
    static PageAnswer answer(const Refusal &refusal);
    PageAnswer refusalAnswer(const Refusal &refusal) const override { return answer(refusal); }

private:
    // A page file's bytes, read once: the files are compiled in and never change.
    QByteArray content(const QString &resource) const;

    OriginPolicy m_policy;
    mutable QHash<QString, QByteArray> m_files;
};
