#pragma once

#include <QString>
#include <optional>

// The port typed into the connection dialog: leading blanks skipped, the leading number
// read (sign, digits, point, digits) and rounded with ties to even. Only a TCP port, 1 to
// 65535, is a value; anything else (0, negative, too large, no number) is none.
std::optional<int> PortValue(const QString &text);
