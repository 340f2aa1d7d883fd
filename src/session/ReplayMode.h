#pragma once

#include <QString>
#include <optional>

// What the server sends a newcomer: the ring of the latest lines, or the whole picture drawn
// so far as lines every client draws.
enum class ReplayMode
{
    Lines,
    Picture
};

// The command line's word for a mode: "lines" or "picture", exactly.
inline std::optional<ReplayMode> replayModeFromText(const QString &text)
{
    if (text == QLatin1String("lines"))
        return ReplayMode::Lines;
    if (text == QLatin1String("picture"))
        return ReplayMode::Picture;
    return std::nullopt;
}
