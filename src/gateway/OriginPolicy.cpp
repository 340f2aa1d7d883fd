#include "OriginPolicy.h"

#include "session/ServerSettings.h"

bool OriginPolicy::allows(const QByteArray &origin, const QByteArray &host) const
{
    if (origin.isEmpty())
        return false;
    const QString given = normalisedOrigin(QString::fromLatin1(origin));
    if (given.isEmpty())
        return false;
    if (m_extra.contains(given))
        return true;
    if (host.isEmpty())
        return false;
    const QString own = normalisedOrigin(QStringLiteral("http://") + QString::fromLatin1(host));
    return !own.isEmpty() && own == given;
}
