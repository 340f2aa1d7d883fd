#pragma once

#include <QByteArray>
#include <QStringList>

// Which pages may open the WebSocket: the page's own origin (the Origin header equal to
// http://<Host header>) and the origins given with --web-origin. A request without an Origin
// header comes from no page and is refused too.
class OriginPolicy
{
public:
    // `extra`: origins as normalisedOrigin() gives them.
    explicit OriginPolicy(QStringList extra = {}) : m_extra(std::move(extra)) {}

    bool allows(const QByteArray &origin, const QByteArray &host) const;

private:
    QStringList m_extra;
};
