// refrelay: the yardstick relay for the drawing protocol. See bench/README.md.
#include "RelayServer.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Set by the signal handler and read by run between rounds through a const volatile reference.
volatile bool g_stop = false;

void onSignal(int)
{
    g_stop = true;
}

void usage()
{
    std::printf("usage: refrelay [--host 127.0.0.1] [--port 1300]\n"
                "                [--fault drop|duplicate|swap] [--fault-at 1000]\n"
                "  --port 0 picks a free port; the chosen one is printed.\n"
                "  --fault misrelays the line relayed fault-at-th, on purpose: it shows that\n"
                "  the load generator notices.\n");
}

} // namespace

int main(int argc, char **argv)
{
    std::string host = "127.0.0.1";
    int port = 1300;
    RelayServer::Fault fault = RelayServer::Fault::None;
    long faultAt = 1000;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // A valued option given last has no value and falls through to usage with exit code 2, as
        // does any unknown argument.
        const bool valued = a == "--port" || a == "--host" || a == "--fault" || a == "--fault-at";
        if (valued && i + 1 < argc) {
            std::string v = argv[++i];
            if (a == "--port")
                port = std::atoi(v.c_str());
            else if (a == "--host")
                host = v;
            else if (a == "--fault-at")
                faultAt = std::atol(v.c_str());
            else if (v == "drop")
                fault = RelayServer::Fault::Drop;
            else if (v == "duplicate")
                fault = RelayServer::Fault::Duplicate;
            else if (v == "swap")
                fault = RelayServer::Fault::Swap;
            else {
                std::fprintf(stderr, "refrelay: unknown fault %s\n", v.c_str());
                return 2;
            }
        } else {
            usage();
            // Only --help and -h exit with 0.
            return a == "--help" || a == "-h" ? 0 : 2;
        }
    }
    // fault-at counts relayed lines from 1, so 0 could never match.
    if (faultAt < 1) {
        std::fprintf(stderr, "refrelay: --fault-at must be 1 or more\n");
        return 2;
    }
    if (port < 0 || port > 65535) {
        std::fprintf(stderr, "refrelay: bad port %d\n", port);
        return 2;
    }
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = onSignal; // no SA_RESTART: epoll_wait returns and the loop sees the flag
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    // A write to a closed peer then fails with an error instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);

    RelayServer server;
    // The fault is set before any line can be relayed.
    server.setFault(fault, static_cast<unsigned long>(faultAt));
    std::string error;
    if (!server.listenOn(host, port, error)) {
        std::fprintf(stderr, "refrelay: %s\n", error.c_str());
        return 1;
    }
    std::printf("refrelay listening on %s:%d\n", host.c_str(), server.boundPort());
    // Flushed so that a process reading stdout through a pipe learns the port before run blocks.
    std::fflush(stdout);
    return server.run(g_stop);
}
