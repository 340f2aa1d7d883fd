#pragma once

#include <QString>

// Text a peer chose (an Origin header, a host name, a reason quoting a request) goes into the
// log with its control characters written as \xNN, so it can neither forge lines nor send
// escape sequences to the terminal that shows the log.
namespace LogText {

QString escaped(const QString &text);

} // namespace LogText
