#pragma once

// Debian's chromium as a process driven over the DevTools protocol: a fresh profile every
// time, nothing fetched from the network, the DevTools address read from its own log line.
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>
#include <cerrno>
#include <csignal>
#include <unistd.h>

class ChromiumProcess
{
public:
    static constexpr int WaitMs = 20000;

    // The browser to use, or empty when the machine has none.
    static QString program()
    {
        const QString chosen = qEnvironmentVariable("QUIBBO_CHROMIUM");
        for (const QString &path : {chosen, QStringLiteral("/usr/bin/chromium")}) {
            if (!path.isEmpty() && QFileInfo(path).isExecutable())
                return path;
        }
        return {};
    }

    ChromiumProcess()
    {
        // A group of its own, so that its helper processes end with it before the profile
        // folder is removed.
        m_process.setChildProcessModifier([] { ::setsid(); });
        QObject::connect(&m_process, &QProcess::readyReadStandardError, &m_process,
                         [this] { m_log += m_process.readAllStandardError(); });
    }
    ~ChromiumProcess() { stop(); }

    // headless false: a window on the display the environment names.
    bool start(bool headless = true, const QStringList &extra = {})
    {
        if (!m_profile.isValid())
            return false;
        QStringList args;
        if (headless)
            args << QStringLiteral("--headless");
        args << QStringLiteral("--no-sandbox") << QStringLiteral("--disable-gpu")
             << QStringLiteral("--disable-quic") << QStringLiteral("--no-first-run")
             << QStringLiteral("--disable-background-networking")
             << QStringLiteral("--disable-component-update") << QStringLiteral("--disable-sync")
             << QStringLiteral("--user-data-dir=") + m_profile.path()
             << QStringLiteral("--remote-debugging-port=0") << extra
             << QStringLiteral("about:blank");
        m_process.start(program(), args);
        if (!m_process.waitForStarted(WaitMs))
            return false;
        static const QRegularExpression listening(
            QStringLiteral("DevTools listening on (ws://\\S+)"));
        QRegularExpressionMatch match;
        const auto found = [&] {
            match = listening.match(QString::fromUtf8(m_log));
            return match.hasMatch() || m_process.state() == QProcess::NotRunning;
        };
        if (!QTest::qWaitFor(found, WaitMs) || !match.hasMatch())
            return false;
        m_url = QUrl(match.captured(1));
        return true;
    }

    QUrl devToolsUrl() const { return m_url; }
    QByteArray log() const { return m_log; }

    // Asks the browser and its helpers to end, then makes sure they have.
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        const pid_t group = pid_t(m_process.processId());
        ::kill(-group, SIGTERM);
        if (!m_process.waitForFinished(WaitMs)) {
            ::kill(-group, SIGKILL);
            m_process.waitForFinished(WaitMs);
        }
        const auto groupGone = [group] { return ::kill(-group, 0) != 0 && errno == ESRCH; };
        if (!QTest::qWaitFor(groupGone, WaitMs))
            ::kill(-group, SIGKILL);
        (void)QTest::qWaitFor(groupGone, WaitMs);
    }

private:
    QTemporaryDir m_profile;
    QProcess m_process;
    QByteArray m_log;
    QUrl m_url;
};
