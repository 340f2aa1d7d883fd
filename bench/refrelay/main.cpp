// refrelay: the yardstick relay for the drawing protocol. See bench/README.md.
#include "RelayServer.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

volatile bool g_stop = false;

void onSignal(int)
{
    g_stop = true;
}

void usage()
{
    std::printf("usage: refrelay [--host 127.0.0.1] [--port 1300]\n"
                "  --port 0 picks a free port; the chosen one is printed.\n");
}

} // namespace

int main(int argc, char **argv)
{
    std::string host = "127.0.0.1";
    int port = 1300;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if ((a == "--port" || a == "--host") && i + 1 < argc) {
            if (a == "--port")
                port = std::atoi(argv[++i]);
            else
                host = argv[++i];
        } else {
            usage();
            return a == "--help" || a == "-h" ? 0 : 2;
        }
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
    std::signal(SIGPIPE, SIG_IGN);

    RelayServer server;
    std::string error;
    if (!server.listenOn(host, port, error)) {
        std::fprintf(stderr, "refrelay: %s\n", error.c_str());
        return 1;
    }
    std::printf("refrelay listening on %s:%d\n", host.c_str(), server.boundPort());
    std::fflush(stdout);
    return server.run(g_stop);
}
