/*
 * Writes ControlReply values as the bytes sent on the control socket and reads those bytes back.
 * encode puts the status word, plus the message for failures and usage, on the first line, then
 * each reply line, every line closed by a newline. decode splits the data the same way and refuses
 * data that lacks the final newline or starts with an unknown status.
 */
#include "ControlReply.h"

namespace {

const QByteArray OkWord = QByteArrayLiteral("ok");
// The trailing blank separates the word from its message, so a Failed reply with an empty message
// still begins with "error ".
const QByteArray FailedWord = QByteArrayLiteral("error ");
const QByteArray UsageWord = QByteArrayLiteral("usage ");

// One line whatever the text holds.
QByteArray oneLine(const QString &text)
{
    // Line breaks become blanks, so a message or line cannot spill over and be read by decode as
    // extra reply lines.
    QByteArray line = text.toUtf8();
    for (char &c : line) {
        if (c == '\n' || c == '\r')
            c = ' ';
    }
    return line;
}

} // namespace

QByteArray ControlReply::encode() const
{
    QByteArray data;
    switch (status) {
    case Status::Ok:
        data = OkWord;
        break;
    case Status::Failed:
        data = FailedWord + oneLine(message);
        break;
    case Status::Usage:
        data = UsageWord + oneLine(message);
        break;
    }
    data += '\n';
    for (const QString &line : lines)
        data += oneLine(line) + '\n';
    return data;
}

std::optional<ControlReply> ControlReply::decode(const QByteArray &data)
{
    if (!data.endsWith('\n'))
        return std::nullopt;
    // The last newline is dropped before splitting: "ok\na\n" gives ["ok", "a"], while a lone "\n"
    // gives an empty first line that no status matches.
    QList<QByteArray> lines = data.left(data.size() - 1).split('\n');
    const QByteArray first = lines.takeFirst();
    ControlReply reply;
    if (first == OkWord) {
        reply.status = Status::Ok;
    } else if (first.startsWith(FailedWord)) {
        reply.status = Status::Failed;
        reply.message = QString::fromUtf8(first.mid(FailedWord.size()));
    } else if (first.startsWith(UsageWord)) {
        reply.status = Status::Usage;
        reply.message = QString::fromUtf8(first.mid(UsageWord.size()));
    } else {
        return std::nullopt;
    }
    for (const QByteArray &line : lines)
        reply.lines << QString::fromUtf8(line);
    return reply;
}
