#pragma once

#include <QByteArray>
#include <QString>

// A state file's body with a SHA-256 of it on a last line of its own ("SHA256 <64 hex
// digits>\n"), so a torn or altered file is recognised instead of believed.
namespace SealedText {

constexpr qsizetype SealLength = 7 + 64 + 1; // label, hex digits, newline

QByteArray seal(const QByteArray &body);
// True with the body (without the seal) when the seal matches; false with a reason.
bool open(const QByteArray &data, QByteArray *body, QString *why);

} // namespace SealedText
