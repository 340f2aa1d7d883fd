#include "ServerLog.h"

#include <QDateTime>
#include <QtGlobal>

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
    return "info";
}

void writeLine(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    QByteArray line = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toUtf8();
    line += ' ';
    line += levelName(type);
    line += ' ';
    line += context.category ? context.category : "default";
    line += ": ";
    // One event, one line, whatever the message holds.
    line += message.toUtf8().replace('\n', ' ').replace('\r', ' ');
    line += '\n';
    qsizetype done = 0;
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

void install()
{
    qInstallMessageHandler(writeLine);
}

} // namespace ServerLog
