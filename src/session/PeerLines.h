#pragma once

#include <QString>

#include <optional>

// What a server takes from its peers: every line, as the classic protocol relays them, or
// only the drawing lines, Clear all and the keep-alive.
enum class PeerLines
{
    All,
    Drawing
};

inline std::optional<PeerLines> peerLinesFromText(const QString &text)
{
    if (text == QLatin1String("all"))
        return PeerLines::All;
    if (text == QLatin1String("drawing"))
        return PeerLines::Drawing;
    return std::nullopt;
}
