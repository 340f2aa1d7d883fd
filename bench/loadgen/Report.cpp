/*
 * Prints the figures of one run, first as human lines for setup and for each phase that ran, then
 * as one JSON object on a single line. ok() fails the run on a general error or on any phase that
 * ran and did not succeed. Each phase's JSON keys are present only when that phase ran, and
 * strings pass through quoted(). quoted() escapes quote and backslash and turns control characters
 * into blanks, so the object cannot break across lines.
 */
#include "Report.h"

#include <cstdio>
#include <sstream>

namespace {

// Characters below 0x20, newline and tab among them, become a blank rather than an escape
// sequence. For example, a"b followed by a newline comes out as "a\"b ".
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

// Yields JSON literals for the booleans.
const char *flag(bool b)
{
    return b ? "true" : "false";
}

} // namespace

// A phase that did not run never makes the report fail.
bool Report::ok(const Results &r, const std::string &error)
{
    return error.empty() && (!r.tp.ran || r.tp.ok) && (!r.lat.ran || r.lat.ok) &&
           (!r.replay.ran || r.replay.ok) && (!r.join.ran || r.join.ok);
}

void Report::print(const LoadOptions &o, const Results &r, const std::string &error)
{
    const SetupResult &setup = r.setup;
    const ThroughputResult &tp = r.tp;
    const LatencyResult &lat = r.lat;
    const ReplayResult &replay = r.replay;
    const JoinResult &join = r.join;
    // Only Long is named as such; every other shape prints as short.
    const char *shape = o.style.shape == BenchLine::Shape::Long ? "long" : "short";
    // In join mode the human line shows 1 receiver, while the JSON below always reports
    // o.receivers.
    std::printf("setup: %d receivers + 1 sender on %s:%d, connected in %.1f ms, settled in "
                "%.1f ms, count %ld\n",
                o.join ? 1 : o.receivers, o.host.c_str(), o.port, setup.connectMs, setup.settleMs,
                setup.count);
    if (!setup.warning.empty())
        std::printf("warning: %s\n", setup.warning.c_str());
    if (tp.ran) {
        // The CPU clause stays empty when the server's CPU time is unknown, which is marked by -1.
        char cpu[96] = "";
        if (tp.serverCpuSeconds >= 0)
            std::snprintf(cpu, sizeof cpu, "; server CPU %.2f s, %.3f s per million deliveries",
                          tp.serverCpuSeconds, tp.cpuPerMillion);
        // The lines/s figure is guarded against zero seconds. On failure, " FAILED: " is followed
        // by the phase's error text, and on success that text is printed as given.
        std::printf(
            "throughput: %llu %s lines (pen %ld) to %d receivers in %.3f s = %.0f "
            "deliveries/s (%.0f lines/s; sender done %.3f s, first receiver %.3f s%s)%s%s\n",
            static_cast<unsigned long long>(tp.lines), shape, o.style.pen, tp.receivers, tp.seconds,
            tp.deliveriesPerSec, tp.seconds > 0 ? tp.lines / tp.seconds : 0.0, tp.sendSeconds,
            tp.firstDoneSeconds, cpu,
            tp.ok ? ", every line checked" : " FAILED: ", tp.error.c_str());
    }
    if (lat.ran) {
        std::printf("latency: %d lines/s for %d s, %llu samples, p50 %.0f us, p99 %.0f us, max "
                    "%.0f us, mean %.1f us (generator late by %.0f us at most)%s%s\n",
                    lat.rate, lat.seconds, static_cast<unsigned long long>(lat.samples), lat.p50Us,
                    lat.p99Us, lat.maxUs, lat.meanUs, lat.sendLagMaxUs,
                    lat.ok ? ", every line checked" : " FAILED: ", lat.error.c_str());
    }
    if (replay.ran) {
        std::printf("replay: %llu lines, %llu bytes in %llu reads, first byte %.2f ms, complete "
                    "%.2f ms after connect%s%s\n",
                    static_cast<unsigned long long>(replay.lines),
                    static_cast<unsigned long long>(replay.bytes),
                    static_cast<unsigned long long>(replay.reads), replay.firstByteMs,
                    replay.completeMs, replay.ok ? "" : " FAILED: ", replay.error.c_str());
    }
    if (join.ran) {
        std::printf("joiners: %d of %d served, all within %.1f ms (median %.1f ms); server RSS "
                    "%ld KiB before, %ld KiB after, %.0f bytes per client%s%s\n",
                    join.served, join.joiners, join.allServedMs, join.p50ServedMs,
                    join.rssBeforeKiB, join.rssAfterKiB, join.bytesPerClient,
                    join.ok ? "" : " FAILED: ", join.error.c_str());
    }
    // This line is printed only for a run-wide error; phase errors appear on their own lines
    // above.
    if (!error.empty())
        std::printf("FAILED: %s\n", error.c_str());

    std::ostringstream j;
    // Ten significant digits keep large counts and small durations from being rounded in the JSON.
    j.precision(10);
    // These keys appear in every report, and error is an empty string when the run succeeded.
    j << "{\"ok\":" << flag(ok(r, error)) << ",\"label\":" << quoted(o.label)
      << ",\"receivers\":" << o.receivers << ",\"shape\":\"" << shape
      << "\",\"pen\":" << o.style.pen << ",\"count\":" << setup.count
      << ",\"error\":" << quoted(error);
    // The throughput keys are written only when that phase ran, so a reader has to allow for them
    // being absent. Unknown CPU figures appear as -1.
    if (tp.ran)
        j << ",\"tp_ok\":" << flag(tp.ok) << ",\"tp_lines\":" << tp.lines
          << ",\"tp_seconds\":" << tp.seconds << ",\"tp_deliveries_per_s\":" << tp.deliveriesPerSec
          << ",\"tp_send_seconds\":" << tp.sendSeconds << ",\"tp_min_received\":" << tp.minReceived
          << ",\"tp_server_cpu_s\":" << tp.serverCpuSeconds
          << ",\"tp_cpu_s_per_million\":" << tp.cpuPerMillion
          << ",\"tp_generator_cpu_s\":" << tp.generatorCpuSeconds
          << ",\"tp_error\":" << quoted(tp.error);
    // The latency figures are in microseconds, and lat_missing is the number of lines that had no
    // sample.
    if (lat.ran)
        j << ",\"lat_ok\":" << flag(lat.ok) << ",\"lat_rate\":" << lat.rate
          << ",\"lat_seconds\":" << lat.seconds << ",\"lat_samples\":" << lat.samples
          << ",\"lat_missing\":" << lat.missing << ",\"lat_p50_us\":" << lat.p50Us
          << ",\"lat_p99_us\":" << lat.p99Us << ",\"lat_max_us\":" << lat.maxUs
          << ",\"lat_mean_us\":" << lat.meanUs << ",\"lat_send_lag_max_us\":" << lat.sendLagMaxUs
          << ",\"lat_error\":" << quoted(lat.error);
    // The replay times are in milliseconds after connect.
    if (replay.ran)
        j << ",\"replay_ok\":" << flag(replay.ok) << ",\"replay_lines\":" << replay.lines
          << ",\"replay_bytes\":" << replay.bytes << ",\"replay_reads\":" << replay.reads
          << ",\"replay_first_byte_ms\":" << replay.firstByteMs
          << ",\"replay_complete_ms\":" << replay.completeMs
          << ",\"replay_error\":" << quoted(replay.error);
    // RSS and bytes-per-client stay -1 when the server's memory could not be read.
    if (join.ran)
        j << ",\"join_ok\":" << flag(join.ok) << ",\"join_count\":" << join.joiners
          << ",\"join_served\":" << join.served << ",\"join_all_served_ms\":" << join.allServedMs
          << ",\"join_p50_served_ms\":" << join.p50ServedMs
          << ",\"join_rss_before_kib\":" << join.rssBeforeKiB
          << ",\"join_rss_after_kib\":" << join.rssAfterKiB
          << ",\"join_bytes_per_client\":" << join.bytesPerClient
          << ",\"join_error\":" << quoted(join.error);
    j << "}";
    std::printf("%s\n", j.str().c_str());
    // Flushing ensures the report is written out even when stdout is a pipe and the process ends
    // soon after.
    std::fflush(stdout);
}
