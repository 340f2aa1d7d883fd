/*
 * Builds the metrics port's answers. /metrics renders the session's room figures and a process
 * sample as Prometheus text through MetricsText. /healthz reports whether the session listens and
 * whether its latest save failed. Every WebSocket upgrade is refused with 404. answer checks the
 * method first and then the path, and marks a HEAD answer head-only after building it in full. The
 * label helpers map each enumeration value to its exported word and return null for any integer
 * that names no case, and perValue uses that null as its stop.
 */
#include "MetricsSite.h"

#include "MetricsText.h"
#include "ProcessSample.h"
#include "RequestHead.h"
#include "session/Session.h"

namespace {

using Type = MetricsText::Type;

// Label values, snake_case as Prometheus names go. Every value of each kind is exported, 0
// or not, so a rate over it never starts from nothing.
const char *label(PeerKind kind)
{
    switch (kind) {
    case PeerKind::Tcp:
        return "tcp";
    case PeerKind::Web:
        return "web";
    case PeerKind::View:
        return "view";
    }
    // Reached for an integer that names no case, which is how perValue's loop ends.
    return nullptr;
}

const char *label(DropReason reason)
{
    switch (reason) {
    case DropReason::LineTooLong:
        return "line_too_long";
    case DropReason::Backlog:
        return "backlog";
    case DropReason::Budget:
        return "budget";
    case DropReason::Idle:
        return "idle";
    case DropReason::Kicked:
        return "kicked";
    case DropReason::Banned:
        return "banned";
    case DropReason::MessageTooLong:
        return "message_too_long";
    case DropReason::BadFrame:
        return "bad_frame";
    case DropReason::Stalled:
        return "stalled";
    }
    // As above: the null ends perValue's walk over DropReason.
    return nullptr;
}

const char *label(TurnAwayReason reason)
{
    switch (reason) {
    case TurnAwayReason::Full:
        return "full";
    case TurnAwayReason::Descriptors:
        return "descriptors";
    case TurnAwayReason::WebConnections:
        return "web_connections";
    case TurnAwayReason::Request:
        return "request";
    case TurnAwayReason::Origin:
        return "origin";
    case TurnAwayReason::AddressCap:
        return "address_cap";
    case TurnAwayReason::Network:
        return "network";
    case TurnAwayReason::Banned:
        return "banned";
    }
    // As above: the null ends perValue's walk over TurnAwayReason.
    return nullptr;
}

// One sample per value of the enumeration, from the first on to the last that has a label
// (a value added to it is exported once it has one).
template <typename Enum, typename Count>
void perValue(MetricsText &text, const char *name, const char *labelName,
              const QMap<Enum, Count> &counts)
{
    // Walks the enumeration by integer from 0, so it relies on the values being numbered without
    // gaps; a value after a gap, or a value with no label, ends the loop, and it and everything
    // after it are never exported.
    for (int i = 0;; ++i) {
        const Enum value = Enum(i);
        const char *word = label(value);
        if (!word)
            return;
        // A value missing from the map is written as 0, so a map holding only Web: 3 still yields
        // tcp and view samples of 0 beside web 3.
        text.sample(name, double(counts.value(value, 0)), labelName, word);
    }
}

void room(MetricsText &text, const RoomFigures &figures)
{
    text.family("quibbo_peers", Type::Gauge, "Peers in the room now, by kind.");
    perValue(text, "quibbo_peers", "kind", figures.peers);
    text.single("quibbo_lines_received_total", Type::Counter, "Complete lines received from peers.",
                double(figures.linesReceived));
    text.single("quibbo_deliveries_total", Type::Counter,
                "Lines passed on to peers, one per line and recipient.",
                double(figures.deliveries));
    text.single("quibbo_bytes_sent_total", Type::Counter,
                "Bytes sent to peers: deliveries, counts, answers and replays.",
                double(figures.bytesSent));
    text.single("quibbo_replay_bytes_total", Type::Counter, "Bytes of the newcomers' replays.",
                double(figures.replayBytes));
    text.single("quibbo_peers_joined_total", Type::Counter, "Peers that joined.",
                double(figures.joined));
    text.single("quibbo_peers_left_total", Type::Counter,
                "Peers that left by themselves, in order or on an error.", double(figures.left));
    text.family("quibbo_peers_dropped_total", Type::Counter,
                "Peers the server ended for breaking a bound, by reason.");
    perValue(text, "quibbo_peers_dropped_total", "reason", figures.dropped);
    text.family("quibbo_turned_away_total", Type::Counter, "Connections not taken, by reason.");
    perValue(text, "quibbo_turned_away_total", "reason", figures.turnedAway);
    text.single("quibbo_throttled_seconds_total", Type::Counter,
                "Seconds peers were held back to keep within their rate, all together.",
                figures.throttledSeconds);
    text.single("quibbo_clears_total", Type::Counter, "Clear all, by a peer or the host.",
                double(figures.clears));
    text.single("quibbo_state_saves_total", Type::Counter,
                "Saves of the state folder, failed ones included.", double(figures.saves));
    text.single("quibbo_state_save_failures_total", Type::Counter,
                "Saves of the state folder that failed.", double(figures.saveFailures));
    text.family("quibbo_state_save_seconds", Type::Histogram,
                "How long saving the state folder took.");
    // The format takes each le bucket as the count of observations at or below its bound, so
    // savesWithin[i] is exported on that footing. The bound is written by MetricsText::number, for
    // example 0.5 as "0.5" and 1.0 as "1".
    for (size_t i = 0; i < RoomFigures::SaveBuckets.size(); ++i)
        text.sample("quibbo_state_save_seconds_bucket", double(figures.savesWithin[i]), "le",
                    MetricsText::number(RoomFigures::SaveBuckets[i]));
    // The +Inf bucket and _count are both the total of saves, so they always agree.
    text.sample("quibbo_state_save_seconds_bucket", double(figures.saves), "le", "+Inf");
    text.sample("quibbo_state_save_seconds_sum", figures.saveSeconds);
    text.sample("quibbo_state_save_seconds_count", double(figures.saves));
}

void process(MetricsText &text, const ProcessSample &sample)
{
    // A negative figure leaves its family out of the text entirely instead of exporting it.
    if (sample.cpuSeconds >= 0)
        text.single("process_cpu_seconds_total", Type::Counter,
                    "Total user and system CPU time spent in seconds.", sample.cpuSeconds);
    if (sample.residentBytes >= 0)
        text.single("process_resident_memory_bytes", Type::Gauge, "Resident memory size in bytes.",
                    double(sample.residentBytes));
    if (sample.virtualBytes >= 0)
        text.single("process_virtual_memory_bytes", Type::Gauge, "Virtual memory size in bytes.",
                    double(sample.virtualBytes));
    if (sample.openDescriptors >= 0)
        text.single("process_open_fds", Type::Gauge, "Number of open file descriptors.",
                    double(sample.openDescriptors));
    if (sample.maxDescriptors >= 0)
        text.single("process_max_fds", Type::Gauge, "Maximum number of open file descriptors.",
                    double(sample.maxDescriptors));
    if (sample.startTime >= 0)
        text.single("process_start_time_seconds", Type::Gauge,
                    "Start time of the process since unix epoch in seconds.", sample.startTime);
}

PageAnswer plain(int status, const QByteArray &text)
{
    return PageAnswer::text(status, text, false);
}

} // namespace

// Room figures come first and process figures after them; the whole text is rebuilt on every call.
QByteArray MetricsSite::metricsText(const RoomFigures &figures, const ProcessSample &sample)
{
    MetricsText text;
    room(text, figures);
    process(text, sample);
    return text.text();
}

PageAnswer MetricsSite::answer(const RequestHead &request) const
{
    // HEAD builds the same answer as GET, the full /metrics text included, and only sets headOnly
    // at the end.
    const bool head = request.method() == "HEAD";
    // Any other method gets 405, with an Allow field naming the two that are accepted.
    if (request.method() != "GET" && !head) {
        PageAnswer answer = plain(405, "method not allowed\n");
        answer.fields.append(qMakePair(QByteArray("Allow"), QByteArray("GET, HEAD")));
        return answer;
    }
    PageAnswer answer;
    // Paths are compared whole, so "/metrics/" is a different path and gets a 404.
    if (request.path() == "/metrics") {
        answer.type = MetricsText::ContentType;
        // The session's figures and the process sample are both taken at the moment of the
        // request.
        answer.body = metricsText(m_session.figures(), ProcessSample::now());
    } else if (request.path() == "/healthz") {
        answer = health();
    } else {
        answer = plain(404, "not found\n");
    }
    // This applies to the 404 and to /healthz as well, so each of them answers HEAD with its head
    // alone.
    answer.headOnly = head;
    return answer;
}

PageAnswer MetricsSite::health() const
{
    // A listening port of 0 gives 503 before the save state is looked at at all.
    if (m_session.listeningPort() == 0)
        return plain(503, "not listening\n");
    const QString failure = m_session.saveFailure();
    if (!failure.isEmpty()) {
        // The reason as the log words it, on one line.
        QByteArray why = ("saving the room failed: " + failure).toUtf8();
        // Control bytes, line feeds included, become spaces so the reason stays on one line; "disk
        // full\nretry" becomes "disk full retry". Bytes from 0x80 up are kept, so UTF-8 text
        // passes through unchanged.
        for (char &c : why) {
            if (uchar(c) < 0x20 || c == 0x7f)
                c = ' ';
        }
        return plain(503, why + '\n');
    }
    return plain(200, "ok\n");
}

// Every upgrade is refused, whatever the request or peer; the 404 and its reason reach the log
// through HttpConnection::refuse, and the connection ends after the answer.
HttpSite::Upgrade MetricsSite::upgrade(const RequestHead &, const QHostAddress &, quint16) const
{
    Upgrade refused;
    refused.status = 404;
    refused.why = QStringLiteral("no WebSocket on the metrics port");
    return refused;
}

// The same 404 text as an unknown path, whatever the refusal holds; here true is passed as
// PageAnswer::text's third argument.
PageAnswer MetricsSite::refusalAnswer(const Upgrade &) const
{
    return PageAnswer::text(404, "not found\n", true);
}
