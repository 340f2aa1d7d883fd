#pragma once

// A Quibbo server as a process (quibbo-server, or quibbo --server), started without a
// display, with its log at hand and clients that speak the protocol over loopback.
#include "FreePort.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTcpSocket>
#include <QtTest>
#include <csignal>
#include <memory>
#include <utility>

inline constexpr int ProcessWaitMs = 10000;

// The environment of a server on a machine without a display: no DISPLAY, no platform chosen.
inline QProcessEnvironment headlessEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    return environment;
}

// A client that keeps everything it receives.
class WireClient
{
public:
    explicit WireClient(quint16 port)
    {
        QObject::connect(&m_socket, &QTcpSocket::readyRead, &m_socket,
                         [this] { m_received += m_socket.readAll(); });
        m_socket.connectToHost(QHostAddress::LocalHost, port);
    }

    bool connected() { return m_socket.waitForConnected(ProcessWaitMs); }
    void send(const QByteArray &text)
    {
        m_socket.write(text);
        m_socket.flush();
    }
    // Waits until `text` has arrived, then hands back everything up to and including it.
    QByteArray takeUntil(const QByteArray &text)
    {
        (void)QTest::qWaitFor([&] { return m_received.contains(text); }, ProcessWaitMs);
        const qsizetype at = m_received.indexOf(text);
        if (at < 0)
            return "(timed out; had: " + m_received.left(2000) + ")";
        const QByteArray taken = m_received.left(at + text.size());
        m_received.remove(0, taken.size());
        return taken;
    }
    // A ping's round trip: everything the server sent this client before answering it.
    // Lines of one connection are handled in order, so all that earlier events owed this
    // client is in there.
    QByteArray takeUntilPong()
    {
        send("600 Ping\r\n");
        QByteArray taken = takeUntil("610 Pong\r\n");
        if (taken.endsWith("610 Pong\r\n"))
            taken.chop(10);
        return taken;
    }
    bool waitForClosed()
    {
        return QTest::qWaitFor(
            [&] { return m_socket.state() == QAbstractSocket::UnconnectedState; }, ProcessWaitMs);
    }
    void close()
    {
        m_socket.disconnectFromHost();
        if (m_socket.state() != QAbstractSocket::UnconnectedState)
            m_socket.waitForDisconnected(ProcessWaitMs);
    }
    QByteArray received() const { return m_received; }

private:
    QTcpSocket m_socket;
    QByteArray m_received;
};

class ServerProcess
{
public:
    // program: quibbo-server, or quibbo (then "--server" goes first).
    ServerProcess(const QString &program, bool desktop) : m_program(program), m_desktop(desktop)
    {
        m_process.setProcessEnvironment(headlessEnvironment());
        if (desktop) {
            // The window needs some platform; a machine without a display has offscreen.
            QProcessEnvironment environment = headlessEnvironment();
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
            m_process.setProcessEnvironment(environment);
        }
        QObject::connect(&m_process, &QProcess::readyReadStandardError, &m_process,
                         [this] { m_log += m_process.readAllStandardError(); });
    }
    ~ServerProcess() { kill(); }

    quint16 port() const { return m_port; }
    QProcess &process() { return m_process; }
    QByteArray log() const { return m_log; }

    // Starts on `port` (a free one when 0) with further options; true once it listens.
    bool start(const QStringList &options = {}, quint16 port = 0)
    {
        m_port = port ? port : freePort();
        QStringList args;
        if (m_desktop)
            args << QStringLiteral("--server");
        args << QStringLiteral("--port") << QString::number(m_port) << options;
        m_log.clear();
        m_process.start(m_program, args);
        if (!m_process.waitForStarted(ProcessWaitMs))
            return false;
        return waitForLog("listening on");
    }
    // Waits until the log holds `text` after what it held at `from`.
    bool waitForLog(const QByteArray &text, qsizetype from = 0)
    {
        return QTest::qWaitFor(
                   [&] {
                       return m_log.indexOf(text, from) >= 0 ||
                              m_process.state() == QProcess::NotRunning;
                   },
                   ProcessWaitMs) &&
               m_log.indexOf(text, from) >= 0;
    }
    // Sends a signal and waits for the end; the exit code, or -1 when it did not exit itself.
    int stop(int signalNumber)
    {
        ::kill(pid_t(m_process.processId()), signalNumber);
        if (!m_process.waitForFinished(ProcessWaitMs))
            return -2;
        m_log += m_process.readAllStandardError();
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }
    void kill()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill();
        m_process.waitForFinished(ProcessWaitMs);
    }

    // A client joined and past its welcome (the count line, then the replay ending with it).
    std::unique_ptr<WireClient> join(QByteArray *welcome = nullptr)
    {
        auto client = std::make_unique<WireClient>(m_port);
        if (!client->connected())
            return nullptr;
        const QByteArray taken = client->takeUntilPong();
        if (welcome)
            *welcome = taken;
        return client;
    }

private:
    QString m_program;
    bool m_desktop = false;
    QProcess m_process;
    QByteArray m_log;
    quint16 m_port = 0;
};
