#pragma once

#include <QString>

#include <optional>

// A moment as a host writes it: ISO-8601 in UTC ("2026-12-13T17:00:00Z", with or without
// the Z, with or without milliseconds), or relative to now, a minus sign, a whole number and
// a unit ("-30s", "-10m", "-2h", "-1d").
namespace MomentText {

// Milliseconds since 1970 (UTC), or nothing for a text of neither form.
std::optional<qint64> parse(const QString &text, qint64 nowMs);

} // namespace MomentText
