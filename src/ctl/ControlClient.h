#pragma once

#include <QByteArray>
#include <QString>

// quibbo-ctl's side of the control socket: connects, sends one request line and reads the
// reply to its end, every step within one time limit and the reply within a size limit.
namespace ControlClient {

constexpr int TimeoutMs = 10000;
constexpr qint64 MaxReply = 64 * 1024 * 1024;

struct Answer
{
    bool received = false; // false: why says what went wrong, in a few words
    QString why;
    QByteArray reply;
};

Answer ask(const QString &path, const QByteArray &request, int timeoutMs = TimeoutMs);

} // namespace ControlClient
