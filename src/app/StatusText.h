#pragma once

#include "session/RoomStatus.h"

#include <QString>

// The status texts the caption shows, verbatim: the one place they are worded.
namespace StatusText {

inline QString NoConnection()
{
    return QStringLiteral("接続なし");
}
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
// The count as received followed by " 人接続中" (so many people connected). The count is shown
// as it came, one character per byte, never read as a number.
inline QString Count(const QByteArray &count)
{
    return QString::fromLatin1(count) + QStringLiteral(" 人接続中");
}

inline QString of(const RoomStatus &status)
{
    switch (status.kind) {
    case RoomStatus::Kind::Waiting:
        return Waiting();
    case RoomStatus::Kind::Connected:
        return Connected();
    case RoomStatus::Kind::Disconnected:
        return Disconnected();
    case RoomStatus::Kind::Count:
        return Count(status.count);
    }
    return QString();
}

} // namespace StatusText
