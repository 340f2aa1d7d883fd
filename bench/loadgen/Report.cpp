#include "Report.h"

#include <cstdio>
#include <sstream>

namespace {

std::string quoted(const std::string &s)
{
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += (static_cast<unsigned char>(c) < 0x20) ? ' ' : c;
    }
    return out + "\"";
}

} // namespace

void Report::print(const LoadOptions &o, const SetupResult &setup, const ThroughputResult &tp,
                   const LatencyResult &lat, const ReplayResult &replay, const std::string &error)
{
    const bool ok =
        error.empty() && (!tp.ran || tp.ok) && (!lat.ran || lat.ok) && (!replay.ran || replay.ok);
    std::printf("setup: %d receivers + 1 sender on %s:%d, connected in %.1f ms, settled in "
                "%.1f ms, count %ld\n",
                o.receivers, o.host.c_str(), o.port, setup.connectMs, setup.settleMs, setup.count);
    if (!setup.warning.empty())
        std::printf("warning: %s\n", setup.warning.c_str());
    if (tp.ran) {
        std::printf("throughput: %llu lines to %d receivers in %.3f s = %.0f deliveries/s "
                    "(%.0f lines/s; sender done %.3f s, first receiver %.3f s, order errors "
                    "%llu)%s%s\n",
                    static_cast<unsigned long long>(tp.lines), tp.receivers, tp.seconds,
                    tp.deliveriesPerSec, tp.seconds > 0 ? tp.lines / tp.seconds : 0.0,
                    tp.sendSeconds, tp.firstDoneSeconds,
                    static_cast<unsigned long long>(tp.orderErrors),
                    tp.ok ? "" : " FAILED: ", tp.error.c_str());
    }
    if (lat.ran) {
        std::printf("latency: %d lines/s for %d s, %llu samples, p50 %.0f us, p99 %.0f us, max "
                    "%.0f us, mean %.1f us%s%s\n",
                    lat.rate, lat.seconds, static_cast<unsigned long long>(lat.samples), lat.p50Us,
                    lat.p99Us, lat.maxUs, lat.meanUs, lat.ok ? "" : " FAILED: ", lat.error.c_str());
    }
    if (replay.ran) {
        std::printf("replay: %llu lines, %llu bytes in %llu reads, first byte %.2f ms, complete "
                    "%.2f ms after connect%s%s\n",
                    static_cast<unsigned long long>(replay.lines),
                    static_cast<unsigned long long>(replay.bytes),
                    static_cast<unsigned long long>(replay.reads), replay.firstByteMs,
                    replay.completeMs, replay.ok ? "" : " FAILED: ", replay.error.c_str());
    }
    if (!error.empty())
        std::printf("FAILED: %s\n", error.c_str());

    std::ostringstream j;
    j.precision(10);
    j << "{\"ok\":" << (ok ? "true" : "false") << ",\"label\":" << quoted(o.label)
      << ",\"receivers\":" << o.receivers << ",\"count\":" << setup.count
      << ",\"error\":" << quoted(error);
    if (tp.ran)
        j << ",\"tp_ok\":" << (tp.ok ? "true" : "false") << ",\"tp_lines\":" << tp.lines
          << ",\"tp_seconds\":" << tp.seconds << ",\"tp_deliveries_per_s\":" << tp.deliveriesPerSec
          << ",\"tp_send_seconds\":" << tp.sendSeconds << ",\"tp_min_received\":" << tp.minReceived
          << ",\"tp_order_errors\":" << tp.orderErrors << ",\"tp_error\":" << quoted(tp.error);
    if (lat.ran)
        j << ",\"lat_ok\":" << (lat.ok ? "true" : "false") << ",\"lat_rate\":" << lat.rate
          << ",\"lat_seconds\":" << lat.seconds << ",\"lat_samples\":" << lat.samples
          << ",\"lat_missing\":" << lat.missing << ",\"lat_p50_us\":" << lat.p50Us
          << ",\"lat_p99_us\":" << lat.p99Us << ",\"lat_max_us\":" << lat.maxUs
          << ",\"lat_mean_us\":" << lat.meanUs << ",\"lat_error\":" << quoted(lat.error);
    if (replay.ran)
        j << ",\"replay_ok\":" << (replay.ok ? "true" : "false")
          << ",\"replay_lines\":" << replay.lines << ",\"replay_bytes\":" << replay.bytes
          << ",\"replay_reads\":" << replay.reads
          << ",\"replay_first_byte_ms\":" << replay.firstByteMs
          << ",\"replay_complete_ms\":" << replay.completeMs
          << ",\"replay_error\":" << quoted(replay.error);
    j << "}";
    std::printf("%s\n", j.str().c_str());
    std::fflush(stdout);
}
