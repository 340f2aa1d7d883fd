#!/usr/bin/env bash
# What the journal costs in instructions, whatever else the machine runs: quibbo-server under
# valgrind's callgrind (every thread counted apart), with --state alone and with --state
# --journal, each fed the same LINES short strokes from one peer to RECEIVERS receivers; then
# the instructions of each thread, their difference a line, and the writer thread's split
# between the pictures (PNG: libpng, zlib) and the rest. Kernel time is not counted here
# (see journal-bench.sh and perf for that). Under valgrind the clock runs slow, so a checkpoint
# follows every 4,096 lines (a flood at full speed takes at most four a second).
#
#   bench/journal-instructions.sh [--build DIR] [--lines 100000] [--receivers 4]
set -u

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$ROOT/build
LINES=100000
RECEIVERS=4
while [ $# -gt 0 ]; do
    case "$1" in
    --build) BUILD=$2; shift 2 ;;
    --lines) LINES=$2; shift 2 ;;
    --receivers) RECEIVERS=$2; shift 2 ;;
    -h | --help) sed -n '2,11p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "journal-instructions: unknown argument $1" >&2; exit 2 ;;
    esac
done
SERVER=$BUILD/quibbo-server
[ -x "$SERVER" ] || { echo "journal-instructions: $SERVER is not built" >&2; exit 1; }
command -v valgrind >/dev/null || { echo "journal-instructions: needs valgrind" >&2; exit 1; }
WORK=$(mktemp -d)
SERVER_PID=""
trap '[ -n "$SERVER_PID" ] && kill "$SERVER_PID" 2>/dev/null; rm -rf "$WORK"' EXIT

# run KIND [server options]: the server under callgrind, fed, stopped; its profiles in WORK/KIND.
run() {
    local kind=$1
    shift
    mkdir -p "$WORK/$kind"
    valgrind --tool=callgrind --separate-threads=yes --callgrind-out-file="$WORK/$kind/cg" \
        "$SERVER" --port 0 --listen 127.0.0.1 --max-per-address 0 --rate 0 --rate-bytes 0 \
        --clear-interval 0 --idle-timeout 0 --state "$WORK/$kind/state" "$@" 2>"$WORK/$kind/log" &
    SERVER_PID=$!
    local port=""
    for _ in $(seq 1500); do
        port=$(sed -n 's/.*listening on .*, port \([0-9]*\).*/\1/p' "$WORK/$kind/log" | head -n 1)
        [ -n "$port" ] && break
        sleep 0.1
    done
    [ -n "$port" ] || { echo "journal-instructions: the server did not start" >&2; exit 1; }
    python3 - "$port" "$LINES" "$RECEIVERS" <<'EOF' || exit 1
import random, socket, sys, threading
port, lines, receivers = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
def drain(sock):
    try:
        while sock.recv(1 << 16):
            pass
    except OSError:
        pass
peers = []
for _ in range(receivers):
    sock = socket.create_connection(("127.0.0.1", port))
    sock.settimeout(600)
    peers.append(sock)
    threading.Thread(target=drain, args=(sock,), daemon=True).start()
rng = random.Random(7)
sender = socket.create_connection(("127.0.0.1", port))
sender.settimeout(600)
batch = []
for i in range(lines):
    x, y = rng.randrange(477), rng.randrange(268)
    batch.append("110 %d %d %d %d %d 1\r\n" % (x, y, x + 3, y + 2, rng.randrange(1 << 24)))
    if len(batch) == 5000 or i == lines - 1:
        sender.sendall("".join(batch).encode() + b"600 Ping\r\n")
        seen = b""
        while b"610 Pong" not in seen:
            seen = seen[-16:] + sender.recv(65536)
        batch = []
sender.close()
for sock in peers:
    sock.close()
EOF
    kill -TERM "$SERVER_PID"
    wait "$SERVER_PID"
    SERVER_PID=""
}

# The instructions of a profile, all of them or those of functions matching a pattern.
total() { callgrind_annotate --inclusive=no "$1" 2>/dev/null | awk '/PROGRAM TOTALS/ { gsub(",", "", $1); print $1; exit }'; }
matching() {
    callgrind_annotate --inclusive=no --threshold=100 "$1" 2>/dev/null |
        awk -v re="$2" '$0 ~ re { gsub(",", "", $1); s += $1 } END { printf "%.0f\n", s }'
}

run plain
run journal --journal
echo "| Thread | --state | --state --journal | difference a line |"
echo "|---|---|---|---|"
# The room's thread saves the state folder's picture by a timer, as many times as the slow
# clock allows: its PNGs are left out of both.
plain_main=$(($(total "$WORK/plain/cg-01") - $(matching "$WORK/plain/cg-01" 'libz|libpng|PngFile')))
journal_main=$(($(total "$WORK/journal/cg-01") - $(matching "$WORK/journal/cg-01" 'libz|libpng|PngFile')))
echo "| the room's (main), its PNGs left out | $plain_main | $journal_main | $(((journal_main - plain_main) / LINES)) |"
# The main thread's total also holds work done by the clock (the state folder's saves, the
# checkpoints' copies), which valgrind's slow run stretches: the dispatcher, where the room's
# thread hands each delivery to the journal, tells the cost a line.
plain_drain=$(matching "$WORK/plain/cg-01" 'ReceiveDispatcher::drain')
journal_drain=$(matching "$WORK/journal/cg-01" 'ReceiveDispatcher::drain')
echo "| the room's: its dispatcher alone | $plain_drain | $journal_drain | $(((journal_drain - plain_drain) / LINES)) |"
writer=0
pictures=0
# The canvas's drawer runs in both; the writer is the thread with the journal's functions.
for profile in "$WORK"/plain/cg-0[2-9] "$WORK"/journal/cg-0[2-9]; do
    [ -e "$profile" ] || continue
    n=$(total "$profile")
    kind=$(basename "$(dirname "$profile")")
    if [ "$kind" = journal ] && [ "$(matching "$profile" 'JournalWriter')" != 0 ]; then
        p=$(matching "$profile" 'libz|libpng|PngFile')
        echo "| the journal's writer ($(basename "$profile")): $p of them for the pictures | - | $n | $((n / LINES)) |"
        writer=$((writer + n))
        pictures=$((pictures + p))
    elif [ "$kind" = plain ]; then
        echo "| another ($(basename "$profile"), the canvas's drawer) | $n | | |"
    else
        echo "| another ($(basename "$profile"), the canvas's drawer) | | $n | |"
    fi
done
# The pictures in the journal: each begins with PNG's signature.
count=$(python3 -c 'import glob, sys
print(sum(open(f, "rb").read().count(b"\x89PNG\r\n\x1a\n") for f in glob.glob(sys.argv[1] + "/*.qbj")))' \
    "$WORK/journal/state/journal")
echo
echo "lines: $LINES; the writer's instructions without the pictures: $(((writer - pictures) / LINES)) a line;"
echo "$count pictures: $((pictures / (count > 0 ? count : 1))) instructions each;"
echo "all of the journal, the room's dispatcher and the writer: $(((journal_drain - plain_drain + writer) / LINES)) instructions a line"
echo "(journal: $(du -sb "$WORK/journal/state/journal" | cut -f1) bytes)"
echo "(load average: $(cut -d' ' -f1-3 /proc/loadavg))"
