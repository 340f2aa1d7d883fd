/*
 * Formats each Qt log message as one text or JSON line and writes it to stderr. install stores the
 * format in chosenFormat, which composeLine reads on every message, and then makes writeLine Qt's
 * message handler.
 */
#include "ServerLog.h"

#include <QDateTime>
#include <QtGlobal>

#include <cstdio>
#include <unistd.h>

namespace {

const char *levelName(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return "debug";
    case QtInfoMsg:
        return "info";
    case QtWarningMsg:
        return "warning";
    case QtCriticalMsg:
        return "critical";
    case QtFatalMsg:
        return "fatal";
    }
    // For a value outside the listed types.
    return "info";
}

ServerLog::Format chosenFormat = ServerLog::Format::Text;

// A JSON string: quotes, backslashes and every control character escaped; the rest is UTF-8.
void appendJsonString(QByteArray &out, const QByteArray &text)
{
    out += '"';
    for (const char c : text) {
        // Bytes from 0x80 up pass through unchanged, so UTF-8 sequences stay whole.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte == 0x7f) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", byte);
            out += escape;
        } else {
            out += c;
        }
    }
    out += '"';
}

QByteArray composeLine(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // UTC with milliseconds, the same in both formats.
    const QByteArray time = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toUtf8();
    // Messages without a category are logged under default.
    const char *category = context.category ? context.category : "default";
    QByteArray line;
    if (chosenFormat == ServerLog::Format::Json) {
        line += "{\"time\":";
        appendJsonString(line, time);
        line += ",\"level\":";
        appendJsonString(line, levelName(type));
        line += ",\"category\":";
        appendJsonString(line, category);
        line += ",\"message\":";
        appendJsonString(line, message.toUtf8());
        line += "}\n";
        return line;
    }
    line += time;
    line += ' ';
    line += levelName(type);
    line += ' ';
    line += category;
    line += ": ";
    // One event, one line, whatever the message holds.
    line += message.toUtf8().replace('\n', ' ').replace('\r', ' ');
    line += '\n';
    return line;
}

void writeLine(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const QByteArray line = composeLine(type, context, message);
    qsizetype done = 0;
    // Loops until the whole line is written and stops on an error, since a log handler has nowhere
    // to report its own failure.
    while (done < line.size()) {
        const ssize_t n =
            ::write(STDERR_FILENO, line.constData() + done, size_t(line.size() - done));
        if (n <= 0)
            break;
        done += n;
    }
}

} // namespace

namespace ServerLog {

void install(Format format)
{
    // Set before the handler is installed, so the first message already uses the chosen format.
    chosenFormat = format;
    qInstallMessageHandler(writeLine);
}

} // namespace ServerLog
