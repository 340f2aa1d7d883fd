#pragma once

// A real `quibbo --server` process to attack, optionally under a descriptor limit, with its
// idle figures taken once it has served a first client.
#include "ProcessFigures.h"
#include "RawPeer.h"
#include "ServerProcess.h"

class AttackedServer : public ServerProcess
{
public:
    AttackedServer() : ServerProcess(qEnvironmentVariable("QUIBBO_BIN"), true)
    {
        // Warnings (peers ended, turned away) are worth seeing; a line per join is not.
        setLogRules(QStringLiteral("quibbo.peer.info=false;quibbo.state.info=false"));
    }

    // Starts it (with at most `fdLimit` descriptors when not 0) and waits until a newcomer is
    // counted; false when it does not answer.
    bool start(int fdLimit = 0, const QStringList &options = {})
    {
        if (qEnvironmentVariableIsEmpty("QUIBBO_BIN"))
            return false;
        if (fdLimit > 0)
            setDescriptorLimit(fdLimit);
        if (!ServerProcess::start(options))
            return false;
        // The listening line comes before the window and the event loop: the first welcome
        // is still part of the start-up.
        RawPeer peer(port());
        return peer.ok() && peer.waitForLine("300 2\r\n", StartMs);
    }

    // Figures once it has served a first client.
    void takeIdleFigures()
    {
        idleRssKb = ProcessFigures::statusKb(pid(), "VmRSS:");
        idleFds = ProcessFigures::fdCount(pid());
    }

    qint64 idleRssKb = 0;
    int idleFds = 0;
};
