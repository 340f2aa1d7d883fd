#pragma once

// A real `quibbo --server` process on a free loopback port, optionally under a descriptor
// limit, with its idle figures taken once it answers.
#include "FreePort.h"
#include "ProcessFigures.h"
#include "RawPeer.h"

#include <QProcess>
#include <QTest>

#include <cstdio>
#include <sys/resource.h>

struct AttackedServer
{
    QProcess process;
    qint64 pid = 0;
    quint16 port = 0;
    qint64 idleRssKb = 0;
    int idleFds = 0;
    QByteArray log; // what it wrote on stderr

    AttackedServer() = default;
    AttackedServer(const AttackedServer &) = delete;
    AttackedServer &operator=(const AttackedServer &) = delete;
    ~AttackedServer() { stop(); }

    // Starts it (with at most `fdLimit` descriptors when not 0) and waits until a newcomer is
    // counted; false when it does not answer.
    bool start(int fdLimit = 0, const QStringList &options = {})
    {
        const QString program = qEnvironmentVariable("QUIBBO_BIN");
        port = freePort();
        if (program.isEmpty() || port == 0)
            return false;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        // Warnings (peers ended, turned away) are worth seeing, and the line saying that it
        // listens is waited for; a line per join is not wanted.
        environment.insert("QT_LOGGING_RULES", "quibbo.peer.info=false;quibbo.state.info=false");
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedOutputChannel);
        QObject::connect(&process, &QProcess::readyReadStandardError, &process, [this] {
            const QByteArray text = process.readAllStandardError();
            log += text;
            std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
        });
        if (fdLimit > 0) {
            process.setChildProcessModifier([fdLimit] {
                const rlimit limit{rlim_t(fdLimit), rlim_t(fdLimit)};
                ::setrlimit(RLIMIT_NOFILE, &limit);
            });
        }
        process.start(program, QStringList{"--server", "--port", QString::number(port)} + options);
        if (!process.waitForStarted(30000))
            return false;
        pid = process.processId();
        // The server says when it listens. Generous: a loaded machine may take a while to
        // start a program with a window.
        const bool listening = QTest::qWaitFor(
            [&] { return log.contains("listening on") || !ProcessFigures::running(pid); }, 30000);
        if (!listening || !log.contains("listening on"))
            return false;
        RawPeer peer(port);
        return peer.ok() && peer.waitForLine("300 2\r\n");
    }

    // Figures once it has served a first client.
    void takeIdleFigures()
    {
        idleRssKb = ProcessFigures::statusKb(pid, "VmRSS:");
        idleFds = ProcessFigures::fdCount(pid);
    }

    void stop()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
};
