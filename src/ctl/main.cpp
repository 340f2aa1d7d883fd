// quibbo-ctl: the host's moderation of a running server, through its control socket.
#include "ControlClient.h"
#include "CtlOptions.h"
#include "control/ControlReply.h"

#include <csignal>
#include <cstdio>

namespace {

void printLine(FILE *stream, const QString &text)
{
    // Flushed at once so the line comes out even when the stream is redirected and the process
    // exits soon after.
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

int failed(int status, const QString &text)
{
    printLine(stderr, QStringLiteral("quibbo-ctl: ") + text);
    return status;
}

} // namespace

int main(int argc, char *argv[])
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    const CtlOptions options = CtlOptions::parse(args);
    // The exit statuses follow the help text: 0 done, 1 the command failed, 2 bad usage.
    switch (options.action) {
    case CtlOptions::Action::Help:
        std::fputs(CtlOptions::helpText().toLocal8Bit().constData(), stdout);
        return 0;
    case CtlOptions::Action::Version:
        printLine(stdout, CtlOptions::versionText());
        return 0;
    case CtlOptions::Action::Error:
        return failed(2, options.errorText + QStringLiteral(" (try --help)"));
    case CtlOptions::Action::Run:
        break;
    }
    // With SIGPIPE ignored, a server that closes early shows up as a write error instead of ending
    // the process.
    std::signal(SIGPIPE, SIG_IGN);

    const ControlClient::Answer answer =
        ControlClient::ask(options.controlPath, options.command.line());
    if (!answer.received)
        return failed(1, answer.why);
    // decode gives nothing when the bytes are not one whole reply, for example one cut short by a
    // reset that ask let through.
    const std::optional<ControlReply> reply = ControlReply::decode(answer.reply);
    if (!reply)
        return failed(
            1, QStringLiteral("the server at %1 sent no whole reply").arg(options.controlPath));
    switch (reply->status) {
    case ControlReply::Status::Ok:
        for (const QString &line : reply->lines)
            std::fprintf(stdout, "%s\n", line.toLocal8Bit().constData());
        std::fflush(stdout);
        return 0;
    case ControlReply::Status::Failed:
        return failed(1, reply->message);
    case ControlReply::Status::Usage:
        // A usage error found by the server gets status 2, the same as one found on the local
        // command line.
        return failed(2, reply->message + QStringLiteral(" (try --help)"));
    }
    // Reached only if status holds a value other than the three handled above.
    return 1;
}
