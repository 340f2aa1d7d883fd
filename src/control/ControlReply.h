#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// The control socket's answer to one request: a status line ("ok", "error TEXT" when the
// command failed, "usage TEXT" when it was not understood), the command's lines, each ending
// with a newline, and then the end of the connection.
struct ControlReply
{
    enum class Status
    {
        Ok,
        Failed,
        Usage
    };

    Status status = Status::Ok;
    QString message; // with Failed and Usage: one line of printable ASCII
    QStringList lines;

    static ControlReply ok(const QStringList &lines = {}) { return {Status::Ok, {}, lines}; }
    static ControlReply failed(const QString &why) { return {Status::Failed, why, {}}; }
    static ControlReply usage(const QString &why) { return {Status::Usage, why, {}}; }

    QByteArray encode() const;
    // Nothing when the bytes are no whole reply.
    static std::optional<ControlReply> decode(const QByteArray &data);
};
