/*
 * Parses the load generator's command line into the public fields of LoadOptions, and turns host
 * and port into a loopback IPv4 address. parse walks argv once. Each argument is either a flag or
 * one of a fixed set of options that take a value from the next argument, with numbers
 * range-checked by toNumber. An unknown option, a missing value or a bad value stops parsing with
 * a message. An option given twice keeps its last value.
 */
#include "LoadOptions.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

bool toNumber(const char *text, long long lo, long long hi, long long &out)
{
    char *end = nullptr;
    errno = 0;
    long long v = std::strtoll(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || v < lo || v > hi)
        return false;
    out = v;
    return true;
}

} // namespace

const char *LoadOptions::usage()
{
    return "usage: loadgen --port P [--host 127.0.0.1] [--receivers 16]\n"
           "               [--shape short|long] [--pen 1] [--seconds 2] [--lines 0]\n"
           "               [--latency-rate 500] [--latency-seconds 3] [--joiners 1000]\n"
           "               [--mode throughput|latency|both|joiners] [--no-replay]\n"
           "               [--server-pid PID] [--timeout 120] [--label TEXT]\n"
           "               [--web-port W]\n"
           "Connects one sender and N receivers to a server of the drawing protocol and\n"
           "prints fan-out throughput, one-way latency and a newcomer's replay time, or the\n"
           "time a burst of joiners takes to be served and the memory they cost. Every\n"
           "receiver checks every line; any loss, duplicate or reordering fails the run\n"
           "(exit status 1). With --web-port the receivers and joiners are browsers: WebSockets\n"
           "of the server's web port W, their text frames taken apart into lines.\n"
           "The last line of output is one JSON object with every figure.\n";
}

bool LoadOptions::parse(int argc, char **argv, std::string &error)
{
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Returns false with an empty error, which lets the caller tell a help request from a
        // mistake.
        if (a == "--help" || a == "-h") {
            error.clear();
            return false;
        }
        if (a == "--no-replay") {
            replay = false;
            continue;
        }
        // Table of every option that takes a value; any other name is rejected before a value is
        // read.
        static const char *const valued[] = {"--host",    "--label",        "--mode",
                                             "--port",    "--web-port",     "--receivers",
                                             "--lines",   "--latency-rate", "--latency-seconds",
                                             "--timeout", "--shape",        "--pen",
                                             "--seconds", "--joiners",      "--server-pid"};
        bool known = false;
        for (const char *v : valued)
            known = known || a == v;
        if (!known) {
            error = "unknown option " + a;
            return false;
        }
        // A value option given as the last argument has nothing to read.
        if (i + 1 >= argc) {
            error = "missing value after " + a;
            return false;
        }
        // Consumes the value here, so the loop's ++i then moves past it.
        const char *v = argv[++i];
        long long n = 0;
        bool good = true;
        if (a == "--host")
            host = v;
        else if (a == "--label")
            label = v;
        else if (a == "--mode") {
            std::string m = v;
            // All three phase flags are set together. "both" turns throughput and latency on and
            // joiners off; "joiners" turns the other two off.
            good = m == "throughput" || m == "latency" || m == "both" || m == "joiners";
            join = m == "joiners";
            throughput = m == "throughput" || m == "both";
            latency = m == "latency" || m == "both";
        } else if (a == "--shape") {
            std::string s = v;
            good = s == "short" || s == "long";
            style.shape = s == "long" ? BenchLine::Shape::Long : BenchLine::Shape::Short;
        } else if (a == "--pen" && (good = toNumber(v, 1, 10, n) && n != BenchLine::kMarkerPen)) {
            style.pen = static_cast<long>(n);
        } else if (a == "--seconds" && (good = toNumber(v, 0, 600, n))) {
            seconds = static_cast<double>(n);
        } else if (a == "--joiners" && (good = toNumber(v, 1, 10000, n))) {
            joiners = static_cast<int>(n);
        } else if (a == "--server-pid" && (good = toNumber(v, 1, 1LL << 30, n))) {
            serverPid = static_cast<int>(n);
        } else if (a == "--port" && (good = toNumber(v, 1, 65535, n)))
            port = static_cast<int>(n);
        else if (a == "--web-port" && (good = toNumber(v, 1, 65535, n)))
            webPort = static_cast<int>(n);
        else if (a == "--receivers" && (good = toNumber(v, 1, 1000, n)))
            receivers = static_cast<int>(n);
        else if (a == "--lines" && (good = toNumber(v, 0, 100'000'000, n)))
            lines = static_cast<std::uint64_t>(n);
        else if (a == "--latency-rate" && (good = toNumber(v, 1, 100'000, n)))
            latencyRate = static_cast<int>(n);
        else if (a == "--latency-seconds" && (good = toNumber(v, 1, 60, n)))
            latencySeconds = static_cast<int>(n);
        else if (a == "--timeout" && (good = toNumber(v, 1, 3600, n)))
            timeoutSeconds = static_cast<int>(n);
        // Shared failure path for every bad value, naming the option and the text given.
        if (!good) {
            error = "bad value for " + a + ": " + v;
            return false;
        }
    }
    return true;
}

bool LoadOptions::resolve(sockaddr_in &addr, std::string &error) const
{
    // Zeroes the whole structure first, so padding and sin_zero hold no stray bytes.
    std::memset(&addr, 0, sizeof addr);
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    // "localhost" is mapped by hand, since inet_pton takes only numeric addresses.
    std::string h = host == "localhost" ? "127.0.0.1" : host;
    if (inet_pton(AF_INET, h.c_str(), &addr.sin_addr) != 1 ||
        (ntohl(addr.sin_addr.s_addr) >> 24) != 127) {
        error = "only loopback IPv4 addresses (127.x.x.x or localhost) are allowed: " + host;
        return false;
    }
    return true;
}
