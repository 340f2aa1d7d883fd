#pragma once

#include <QString>

// The status texts networking shows, verbatim.
namespace StatusText {

inline QString Waiting()
{
    return QStringLiteral("接続待機中");
}
inline QString Connected()
{
    return QStringLiteral("接続中");
}
inline QString Disconnected()
{
    return QStringLiteral("切断しました");
}
// The count as text followed by " 人接続中" (so many people connected).
inline QString Count(const QString &countText)
{
    return countText + QStringLiteral(" 人接続中");
}

} // namespace StatusText
