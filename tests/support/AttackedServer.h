#pragma once

// A real server process to attack (`quibbo --server` unless told to be `quibbo-server`),
// optionally under a descriptor limit, without a cap per address unless given one, with its
// idle figures taken once it has served a first client.
#include "ProcessFigures.h"
#include "RawPeer.h"
#include "ServerProcess.h"

class AttackedServer : public ServerProcess
{
public:
    explicit AttackedServer(bool desktop = true)
        : ServerProcess(qEnvironmentVariable(desktop ? "QUIBBO_BIN" : "QUIBBO_SERVER_BIN"),
                        desktop),
          m_desktop(desktop)
    {
        // Warnings (peers ended, turned away) are worth seeing; a line per join is not.
        setLogRules(QStringLiteral("quibbo.peer.info=false;quibbo.state.info=false"));
    }

    // Starts it (with at most `fdLimit` descriptors when not 0) and waits until a newcomer is
    // counted; false when it does not answer.
    bool start(int fdLimit = 0, const QStringList &options = {})
    {
        if (qEnvironmentVariableIsEmpty(m_desktop ? "QUIBBO_BIN" : "QUIBBO_SERVER_BIN"))
            return false;
        if (fdLimit > 0)
            setDescriptorLimit(fdLimit);
        // Every attacker here comes from 127.0.0.1: the per-address cap would turn a crowd
        // away long before it reached what the attack is about.
        QStringList all = options;
        if (!all.contains(QLatin1String("--max-per-address")))
            all << QStringLiteral("--max-per-address") << QStringLiteral("0");
        if (!ServerProcess::start(all))
            return false;
        // The listening line comes before the window and the event loop: the first welcome
        // is still part of the start-up.
        RawPeer peer(port());
        return peer.ok() && peer.waitForLine("300 2\r\n", StartMs);
    }

    // The options that turn the flow limits off, for attacks on what a server holds and
    // relays when its peers are not held back (tst_flowlimits shows the limits themselves).
    static QStringList unlimitedFlow()
    {
        return {QStringLiteral("--rate"),           QStringLiteral("0"),
                QStringLiteral("--rate-bytes"),     QStringLiteral("0"),
                QStringLiteral("--clear-interval"), QStringLiteral("0")};
    }

    // Figures once it has served a first client.
    void takeIdleFigures()
    {
        idleRssKb = ProcessFigures::statusKb(pid(), "VmRSS:");
        idleFds = ProcessFigures::fdCount(pid());
    }

    qint64 idleRssKb = 0;
    int idleFds = 0;

private:
    bool m_desktop;
};
