#pragma once

// A Quibbo server as a process: quibbo-server, or quibbo --server with its window on the
// offscreen platform; no display either way. It is started on port 0 unless told otherwise and
// the ports it got are read from its log, so no port is picked before the server takes it.
// The log goes to a file, never a pipe: a test busy in a loop of its own cannot make the
// server wait on writing it.
#include "LoopbackClient.h"
#include "Waits.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <cstdio>
#include <memory>
#include <sys/resource.h>

// The environment of a server on a machine without a display: no DISPLAY, no platform chosen.
inline QProcessEnvironment headlessEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    return environment;
}

class ServerProcess
{
public:
    // program: quibbo-server, or quibbo when `desktop` (then "--server" goes first).
    ServerProcess(const QString &program, bool desktop) : m_program(program), m_desktop(desktop)
    {
        QProcessEnvironment environment = headlessEnvironment();
        if (desktop) // the window needs some platform; a machine without a display has offscreen
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    }
    ~ServerProcess()
    {
        kill();
        if (QTest::currentTestFailed()) {
            const QByteArray text = log().right(4000);
            std::fprintf(stderr, "--- the server's log (its end) ---\n%s\n---\n", text.constData());
        }
    }
    ServerProcess(const ServerProcess &) = delete;
    ServerProcess &operator=(const ServerProcess &) = delete;

    // Before start: QT_LOGGING_RULES for its log, a cap on its descriptors.
    void setLogRules(const QString &rules)
    {
        QProcessEnvironment environment = m_process.processEnvironment();
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), rules);
        m_process.setProcessEnvironment(environment);
    }
    void setEnvironmentValue(const QString &name, const QString &value)
    {
        QProcessEnvironment environment = m_process.processEnvironment();
        environment.insert(name, value);
        m_process.setProcessEnvironment(environment);
    }
    void setDescriptorLimit(int limit)
    {
        m_process.setChildProcessModifier([limit] {
            const rlimit cap{rlim_t(limit), rlim_t(limit)};
            ::setrlimit(RLIMIT_NOFILE, &cap);
        });
    }

    // Starts it with further options, on `port` (0: one the system picks), and waits until it
    // listens: its log names the TCP port and, given --web or --metrics, the page's or the
    // metrics port. False when it ends first or says nothing within the start-up wait.
    bool start(const QStringList &options = {}, quint16 port = 0)
    {
        kill();
        m_port = m_webPort = m_metricsPort = 0;
        m_answered = false;
        m_log.clear();
        if (!m_logDir.isValid())
            return false;
        m_process.setStandardErrorFile(m_logDir.filePath(QStringLiteral("log")),
                                       QIODevice::Truncate);
        QStringList args;
        if (m_desktop)
            args << QStringLiteral("--server");
        args << QStringLiteral("--port") << QString::number(port) << options;
        m_process.start(m_program, args);
        if (!m_process.waitForStarted(StartMs))
            return false;
        // Text lines ("quibbo.server: listening ...") or JSON ones ("quibbo.server","message":...).
        m_port = portIn(R"(quibbo\.server(?:: |","message":")listening on .*, port (\d+))");
        if (m_port == 0)
            return false;
        if (options.contains(QLatin1String("--web"))) {
            m_webPort = portIn(R"(quibbo\.server(?:: |","message":")browser page on port (\d+) )");
            if (m_webPort == 0)
                return false;
        }
        if (options.contains(QLatin1String("--metrics"))) {
            m_metricsPort =
                portIn(R"(quibbo\.server(?:: |","message":")metrics on \S+ port (\d+) )");
            if (m_metricsPort == 0)
                return false;
        }
        return true;
    }

    quint16 port() const { return m_port; }
    quint16 webPort() const { return m_webPort; }         // 0 without --web
    quint16 metricsPort() const { return m_metricsPort; } // 0 without --metrics
    qint64 pid() const { return m_process.processId(); }
    QProcess &process() { return m_process; }

    // What it has logged since it was started.
    QByteArray log()
    {
        QFile file(m_logDir.filePath(QStringLiteral("log")));
        if (file.open(QIODevice::ReadOnly) && file.seek(m_log.size()))
            m_log += file.readAll();
        return m_log;
    }
    // Waits until the log holds `text` after what it held at `from`.
    bool waitForLog(const QByteArray &text, qsizetype from = 0)
    {
        const auto found = [&] { return log().indexOf(text, from) >= 0; };
        (void)QTest::qWaitFor([&] { return found() || !running(); }, WaitMs);
        return found();
    }
    // Waits for it to end by itself: its exit code, -1 when it did not exit normally, -2 when
    // it is still running.
    int waitForExit() { return exitCode(StartMs); }
    // Sends a signal and waits for the end: the exit code as above.
    int stop(int signalNumber)
    {
        if (running()) // never pid 0: that would be this whole process group
            ::kill(pid_t(m_process.processId()), signalNumber);
        return exitCode(WaitMs);
    }
    void kill()
    {
        if (!running())
            return;
        m_process.kill();
        m_process.waitForFinished(WaitMs);
    }
    bool running() const { return m_process.state() != QProcess::NotRunning; }

    // A client joined and past its welcome (the count line, then the replay ending with it).
    std::unique_ptr<LoopbackClient> join(QByteArray *welcome = nullptr)
    {
        auto client = std::make_unique<LoopbackClient>(m_port);
        if (!client->connected())
            return nullptr;
        // The listening line comes before the window and the event loop: until a first client
        // has been answered, the wait is still the start-up's.
        const QByteArray taken = client->takeUntilPong(m_answered ? WaitMs : StartMs);
        m_answered = m_answered || taken.endsWith("\r\n");
        if (welcome)
            *welcome = taken;
        return client;
    }

private:
    int exitCode(int ms)
    {
        if (running() && !m_process.waitForFinished(ms))
            return -2;
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }

    // Waits until a line of the log matches `pattern`: the port it names, 0 when the server
    // ended or took too long.
    quint16 portIn(const char *pattern)
    {
        const QRegularExpression line(QString::fromLatin1(pattern));
        QRegularExpressionMatch match;
        const auto named = [&] {
            match = line.match(QString::fromUtf8(log()));
            return match.hasMatch();
        };
        (void)QTest::qWaitFor([&] { return named() || !running(); }, StartMs);
        return named() ? quint16(match.captured(1).toUInt()) : 0;
    }

    QString m_program;
    bool m_desktop = false;
    QTemporaryDir m_logDir;
    QProcess m_process;
    QByteArray m_log;
    quint16 m_port = 0;
    quint16 m_webPort = 0;
    quint16 m_metricsPort = 0;
    bool m_answered = false; // a client has been answered since the start
};
