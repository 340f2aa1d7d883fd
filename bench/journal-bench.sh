#!/usr/bin/env bash
# What the journal costs and what it gives, on this machine:
#   1. relay throughput at N receivers with and without --journal (both with --state), side by
#      side, alternating which goes first, medians of the rounds;
#   2. the rewind of a journal of LINES lines to its latest moment and to the middle of its
#      lines (the server's own time, from its log lines: the request to the picture sent),
#      medians of three;
#   3. quibbo-server --timelapse of that journal to a GIF, a WebM and PNG frames (wall time).
#
#   bench/journal-bench.sh [--build DIR] [--rounds 3] [--receivers 16] [--seconds 2]
#                          [--lines 1000000] [--no-timelapse]
#
# DIR is a configured Release build with quibbo-server, quibbo-ctl and bench/loadgen built
# (default build beside this folder). Everything runs on loopback in a temporary folder; only
# the processes started here are stopped, by their id.
set -u

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$ROOT/build
ROUNDS=3
RECEIVERS=16
LINES=1000000
TIMELAPSE=1
RUN_SECONDS=2
while [ $# -gt 0 ]; do
    case "$1" in
    --build) BUILD=$2; shift 2 ;;
    --rounds) ROUNDS=$2; shift 2 ;;
    --receivers) RECEIVERS=$2; shift 2 ;;
    --lines) LINES=$2; shift 2 ;;
    --seconds) RUN_SECONDS=$2; shift 2 ;;
    --no-timelapse) TIMELAPSE=0; shift ;;
    -h | --help) sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "journal-bench: unknown argument $1" >&2; exit 2 ;;
    esac
done
SERVER=$BUILD/quibbo-server
CTL=$BUILD/quibbo-ctl
LOADGEN=$BUILD/bench/loadgen
for program in "$SERVER" "$CTL" "$LOADGEN"; do
    [ -x "$program" ] || { echo "journal-bench: $program is not built" >&2; exit 1; }
done
WORK=$(mktemp -d)
SERVER_PID=""
stop_server() {
    if [ -n "$SERVER_PID" ]; then
        kill "$SERVER_PID" 2>/dev/null
        wait "$SERVER_PID" 2>/dev/null
        SERVER_PID=""
    fi
}
trap 'stop_server; rm -rf "$WORK"' EXIT

# Starts quibbo-server with the arguments on a free port; sets SERVER_PID and SERVER_PORT.
start_server() {
    local log=$WORK/server.log
    : >"$log"
    "$SERVER" --port 0 --listen 127.0.0.1 --max-per-address 0 --rate 0 --rate-bytes 0 \
        --clear-interval 0 "$@" 2>"$log" &
    SERVER_PID=$!
    for _ in $(seq 500); do
        SERVER_PORT=$(sed -n 's/.*listening on .*, port \([0-9]*\).*/\1/p' "$log" | head -n 1)
        [ -n "$SERVER_PORT" ] && return 0
        kill -0 "$SERVER_PID" 2>/dev/null || return 1
        sleep 0.02
    done
    return 1
}

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)] }'; }

# ---- 1. throughput with and without the journal -----------------------------------------
echo "journal-bench: throughput at N = $RECEIVERS, $ROUNDS round(s) of $RUN_SECONDS s" >&2
for round in $(seq "$ROUNDS"); do
    order="plain journal"
    [ $((round % 2)) = 0 ] && order="journal plain"
    for kind in $order; do
        rm -rf "$WORK/state"
        extra=()
        [ "$kind" = journal ] && extra=(--journal)
        start_server --state "$WORK/state" "${extra[@]}" || { echo "server did not start" >&2; exit 1; }
        json=$("$LOADGEN" --port "$SERVER_PORT" --server-pid "$SERVER_PID" --mode throughput \
            --shape short --pen 1 --receivers "$RECEIVERS" --seconds "$RUN_SECONDS" --no-replay --timeout 60 |
            grep '^{' | tail -n 1)
        stop_server
        value=$(printf '%s' "$json" | sed -n 's/.*"tp_deliveries_per_s":\([-0-9.eE+]*\).*/\1/p')
        cpu=$(printf '%s' "$json" | sed -n 's/.*"tp_cpu_s_per_million":\([-0-9.eE+]*\).*/\1/p')
        [ -n "$value" ] || { echo "loadgen failed: $json" >&2; exit 1; }
        echo "$value" >>"$WORK/$kind"
        echo "$cpu" >>"$WORK/$kind-cpu"
        echo "  round $round $kind: $value deliveries/s, server CPU $cpu s per million" >&2
    done
done
plain=$(median <"$WORK/plain")
journal=$(median <"$WORK/journal")
# The server's CPU time (user and kernel, all its threads) a million deliveries: what the
# journal adds to it tells its cost where other work on the machine blurs the throughput.
plain_cpu=$(median <"$WORK/plain-cpu")
journal_cpu=$(median <"$WORK/journal-cpu")

# ---- 2. rewind of a long journal --------------------------------------------------------
echo "journal-bench: a journal of $LINES lines" >&2
rm -rf "$WORK/state"
start_server --state "$WORK/state" --journal --control "$WORK/control" ||
    { echo "server did not start" >&2; exit 1; }
feed_start=$(date +%s%3N)
python3 - "$SERVER_PORT" "$LINES" <<'EOF'
import random, socket, sys
port, lines = int(sys.argv[1]), int(sys.argv[2])
rng = random.Random(7)
sock = socket.create_connection(("127.0.0.1", port))
sock.settimeout(120)
def drain_until_pong():
    seen = b""
    while b"610 Pong" not in seen:
        seen = seen[-16:] + sock.recv(65536)
batch = []
for i in range(lines):
    batch.append("110 %d %d %d %d %d %d\r\n" % (rng.randrange(481), rng.randrange(271),
        rng.randrange(481), rng.randrange(271), rng.randrange(1 << 24), rng.choice((1, 3, 5))))
    if len(batch) == 20000 or i == lines - 1:
        sock.sendall("".join(batch).encode() + b"600 Ping\r\n")
        drain_until_pong()
        batch = []
sock.close()
EOF
feed_end=$(date +%s%3N)
journal_bytes=$(du -sb "$WORK/state/journal" | cut -f1)
middle=$(((feed_start + feed_end) / 2))
middle=$(date -u -d "@$((middle / 1000)).$(printf '%03d' $((middle % 1000)))" +%Y-%m-%dT%H:%M:%S.%3NZ)
# The latest moment three times, then the middle of the lines three times.
for moment in -0s -0s -0s "$middle" "$middle" "$middle"; do
    before=$(wc -l <"$WORK/server.log")
    "$CTL" --control "$WORK/control" rewind "$moment" >/dev/null ||
        { echo "rewind failed" >&2; exit 1; }
    tail -n +"$((before + 1))" "$WORK/server.log" | python3 -c '
import sys, datetime
asked = done = None
for line in sys.stdin:
    stamp = datetime.datetime.strptime(line.split(" ")[0], "%Y-%m-%dT%H:%M:%S.%fZ")
    if "asks: rewind" in line: asked = stamp
    if "rewound the room" in line: done = stamp
print(round((done - asked).total_seconds() * 1000))' >>"$WORK/rewind-$([ "$moment" = -0s ] && echo latest || echo middle)"
done
stop_server
rewind_ms=$(median <"$WORK/rewind-latest")
middle_ms=$(median <"$WORK/rewind-middle")

# ---- 3. timelapse encoding ----------------------------------------------------------------
timed() { # seconds the command took
    local start end
    start=$(date +%s.%N)
    "$@" 2>/dev/null || echo "journal-bench: failed: $*" >&2
    end=$(date +%s.%N)
    echo "$start $end" | awk '{ printf "%.2f", $2 - $1 }'
}
gif_s=-
webm_s=-
png_s=-
if [ "$TIMELAPSE" = 1 ]; then
    gif_s=$(timed "$SERVER" --timelapse "$WORK/state" --out "$WORK/t.gif")
    webm_s=$(timed "$SERVER" --timelapse "$WORK/state" --out "$WORK/t.webm")
    png_s=$(timed "$SERVER" --timelapse "$WORK/state" --out "$WORK/frames")
fi

echo
echo "| Figure | Value |"
echo "|---|---|"
echo "| relay, N = $RECEIVERS, without --journal (median deliveries/s) | $plain |"
echo "| relay, N = $RECEIVERS, with --journal (median deliveries/s) | $journal |"
echo "| cost of the journal | $(echo "$plain $journal" | awk '{ printf "%.1f %%", ($1 - $2) * 100 / $1 }') |"
echo "| server CPU a million deliveries, without and with (medians) | $plain_cpu s, $journal_cpu s ($(echo "$plain_cpu $journal_cpu" | awk '{ printf "%+.1f %%", ($2 - $1) * 100 / $1 }')) |"
echo "| journal of $LINES lines | $journal_bytes bytes |"
echo "| rewind to its latest moment (median of 3) | $rewind_ms ms |"
echo "| rewind to the middle of its lines (median of 3) | $middle_ms ms |"
echo "| timelapse, 30 s GIF (300 frames, 962x542) | $gif_s s ($(stat -c %s "$WORK/t.gif" 2>/dev/null) bytes) |"
echo "| timelapse, 30 s WebM (750 frames) | $webm_s s ($(stat -c %s "$WORK/t.webm" 2>/dev/null) bytes) |"
echo "| timelapse, 300 PNG frames | $png_s s |"
echo "(load average at the end: $(cut -d' ' -f1-3 /proc/loadavg))"
