#!/usr/bin/env bash
# Runs the reference relay and quibbo-server side by side under the same loads
# (bench/loadgen) and prints one table of medians with the ratios quibbo / reference.
#
#   bench/run-bench.sh [--quick] [--rounds 5] [--build DIR] [--receivers "4 16 64"]
#                      [--seconds 2] [--latency-rate 500] [--latency-seconds 3]
#                      [--latency-receivers 16] [--joiners 1000] [--timeout 60]
#                      [--reference-only] [--window] [--metrics] [--web] [--drawing]
#
# --quick is one round, for trying it out. DIR defaults to build-bench beside this folder; it
# is configured (Release) when it has no cache yet and brought up to date with cmake --build.
# --window also builds the desktop program and times its window's repaints under load.
# --metrics also runs quibbo-server with --metrics, scraped once a second during every run,
# and adds its columns beside the plain one.
# --web also runs quibbo-server with --web, its receivers and joiners browsers (WebSockets of
# the web port; the sender stays a TCP peer), and adds their columns beside the TCP ones.
# --drawing also runs the servers that draw the picture: quibbo-server --replay picture,
# quibbo-server --state DIR (a fresh folder every run) and the desktop program's server
# (quibbo --server, offscreen), each in columns of its own with its ratio to the reference.
# Every line the load generator receives is checked: a loss, a duplicate or a reordering,
# or any other failed run, stops the benchmark; the table shows FAIL and the exit status
# is 1. Everything runs on loopback, every wait is bounded, and only processes started
# here are stopped, by their id.
set -u

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$ROOT/build-bench
ROUNDS=5
RECEIVERS="4 16 64"
SECONDS_MIN=2
LAT_RATE=500
LAT_SECONDS=3
LAT_RECEIVERS=16
JOINERS=1000
TIMEOUT=60
WITH_QUIBBO=1
WINDOW=0
METRICS=0
WEB=0
DRAWING=0

while [ $# -gt 0 ]; do
    case "$1" in
    --build) BUILD=$2; shift 2 ;;
    --rounds) ROUNDS=$2; shift 2 ;;
    --quick) ROUNDS=1; shift ;;
    --receivers) RECEIVERS=$2; shift 2 ;;
    --seconds) SECONDS_MIN=$2; shift 2 ;;
    --latency-rate) LAT_RATE=$2; shift 2 ;;
    --latency-seconds) LAT_SECONDS=$2; shift 2 ;;
    --latency-receivers) LAT_RECEIVERS=$2; shift 2 ;;
    --joiners) JOINERS=$2; shift 2 ;;
    --timeout) TIMEOUT=$2; shift 2 ;;
    --reference-only) WITH_QUIBBO=0; shift ;;
    --window) WINDOW=1; shift ;;
    --metrics) METRICS=1; shift ;;
    --web) WEB=1; shift ;;
    --drawing) DRAWING=1; shift ;;
    -h | --help) sed -n '2,23p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "run-bench: unknown argument $1" >&2; exit 2 ;;
    esac
done
case "$ROUNDS" in '' | *[!0-9]*) echo "run-bench: bad --rounds" >&2; exit 2 ;; esac
[ "$ROUNDS" -ge 1 ] && [ "$ROUNDS" -le 20 ] || { echo "run-bench: --rounds 1..20" >&2; exit 2; }

log() { printf '%s\n' "$*" >&2; }
# A burst of joiners needs a descriptor for each, here and in the server.
ulimit -n $((JOINERS + 256)) 2>/dev/null || ulimit -n "$(ulimit -Hn)" 2>/dev/null

# ---- build -----------------------------------------------------------------------------
TOOLS=$BUILD/bench
QUIBBO=$BUILD/quibbo-server
DESKTOP=$BUILD/quibbo
QUIBBO_NOTE=""
mkdir -p "$BUILD"
if [ ! -f "$BUILD/CMakeCache.txt" ]; then
    cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release >"$BUILD/configure.log" 2>&1 ||
        rm -f "$BUILD/CMakeCache.txt"
fi
targets="quibbo-server"
[ "$WINDOW" = 1 ] && targets="$targets uiprobe"
[ "$DRAWING" = 1 ] && targets="$targets quibbo"
if [ -f "$BUILD/CMakeCache.txt" ] &&
    cmake --build "$BUILD" -j2 --target loadgen refrelay >"$BUILD/bench-build.log" 2>&1; then
    if [ "$WITH_QUIBBO" = 1 ] && ! cmake --build "$BUILD" -j2 --target $targets >"$BUILD/quibbo-build.log" 2>&1; then
        QUIBBO_NOTE="quibbo-server did not build (see $BUILD/quibbo-build.log)"
    fi
else
    # The whole project does not configure or build right now: build the two tools alone.
    TOOLS=$BUILD-tools
    QUIBBO_NOTE="the project did not configure or build; quibbo-server not measured"
    cmake -S "$ROOT/bench" -B "$TOOLS" -DCMAKE_BUILD_TYPE=Release >"$BUILD/bench-build.log" 2>&1 &&
        cmake --build "$TOOLS" -j2 >>"$BUILD/bench-build.log" 2>&1 || { log "run-bench: cannot build the tools"; exit 1; }
fi
LOADGEN=$TOOLS/loadgen
REFRELAY=$TOOLS/refrelay
if [ "$WITH_QUIBBO" = 1 ] && [ -z "$QUIBBO_NOTE" ] && [ ! -x "$QUIBBO" ]; then
    QUIBBO_NOTE="no quibbo-server executable at $QUIBBO"
fi
if [ "$WITH_QUIBBO" = 1 ] && [ -z "$QUIBBO_NOTE" ] && [ "$DRAWING" = 1 ] && [ ! -x "$DESKTOP" ]; then
    QUIBBO_NOTE="no desktop program at $DESKTOP"
fi
FAILED=0
if [ "$WITH_QUIBBO" = 1 ] && [ -n "$QUIBBO_NOTE" ]; then
    WITH_QUIBBO=0
    FAILED=1 # asked for and not measured
fi

OUT=$BUILD/bench-results
mkdir -p "$OUT"
STAMP=$(date +%Y%m%d-%H%M%S)
RAW=$OUT/raw-$STAMP.txt
JSONL=$OUT/raw-$STAMP.jsonl
TABLE=$OUT/table-$STAMP.txt
: >"$RAW"

# ---- servers ---------------------------------------------------------------------------
SERVER_PID=""
SERVER_PORT=""
SCRAPER_PID=""
RUN_DIR=""

stop_scraper() {
    [ -n "$SCRAPER_PID" ] || return 0
    kill "$SCRAPER_PID" 2>/dev/null
    wait "$SCRAPER_PID" 2>/dev/null
    SCRAPER_PID=""
}

stop_server() {
    stop_scraper
    [ -n "$SERVER_PID" ] || return 0
    kill "$SERVER_PID" 2>/dev/null
    for _ in $(seq 100); do
        kill -0 "$SERVER_PID" 2>/dev/null || break
        sleep 0.05
    done
    kill -9 "$SERVER_PID" 2>/dev/null
    wait "$SERVER_PID" 2>/dev/null
    SERVER_PID=""
    # The run's own state or settings folder, made by mktemp here and nothing else.
    [ -n "$RUN_DIR" ] && rm -rf -- "$RUN_DIR"
    RUN_DIR=""
}
trap 'stop_server' EXIT
trap 'stop_server; exit 130' INT TERM

listening() { [ -n "$(ss -Htln "sport = :$1" 2>/dev/null)" ]; }

# Starts the reference relay on a port it picks itself and reads the port from its output.
start_reference() {
    local out=$OUT/refrelay.out
    : >"$out" # emptied here, before the start: the last run's port must not be read
    "$REFRELAY" --port 0 >"$out" 2>&1 &
    SERVER_PID=$!
    for _ in $(seq 100); do
        SERVER_PORT=$(sed -n 's/^refrelay listening on .*:\([0-9]*\)$/\1/p' "$out")
        [ -n "$SERVER_PORT" ] && return 0
        kill -0 "$SERVER_PID" 2>/dev/null || break
        sleep 0.02
    done
    stop_server
    return 1
}

# Starts quibbo-server on a free loopback port; tries a few ports. The sender sends as fast
# as it can, which the per-peer flow limits exist to slow down; the relay is measured without
# them, as the reference relay has none. Further arguments go to the server.
start_quibbo() {
    local out=$OUT/quibbo-server.out
    for _ in 1 2 3 4 5; do
        SERVER_PORT=$((20000 + RANDOM % 40000))
        listening "$SERVER_PORT" && continue
        # Every client comes from 127.0.0.1, so no cap per address; a load generator is
        # no person drawing, so no flow limits either.
        : >"$out"
        "$QUIBBO" --port "$SERVER_PORT" --listen 127.0.0.1 --max-per-address 0 \
            --rate 0 --rate-bytes 0 --clear-interval 0 "$@" >"$out" 2>&1 &
        SERVER_PID=$!
        for _ in $(seq 250); do
            kill -0 "$SERVER_PID" 2>/dev/null || break
            listening "$SERVER_PORT" && return 0
            sleep 0.02
        done
        stop_server
    done
    return 1
}

# GET /metrics once a second over one kept-alive connection, as a scraper would (Prometheus'
# own default is every 15 s), until stopped: one curl process for the whole run, which writes
# each answer's status and size to FILE as it comes.
scrape_loop() { # PORT FILE
    exec stdbuf -oL curl -s --rate 1/s -o /dev/null -w '%{http_code} %{size_download}\n' \
        "http://127.0.0.1:$1/metrics?scrape=[1-1000000]" >"$2"
}

# quibbo-server with --metrics on a port it picks, named by its log, and a scraper on it.
start_metrics() {
    local out=$OUT/quibbo-server.out port=""
    start_quibbo --metrics 127.0.0.1:0 || return 1
    for _ in $(seq 250); do
        port=$(sed -n 's/.*metrics on 127\.0\.0\.1 port \([0-9]*\) .*/\1/p' "$out")
        [ -n "$port" ] && break
        sleep 0.02
    done
    [ -n "$port" ] || { stop_server; return 1; }
    scrape_loop "$port" "$OUT/scrapes" 2>/dev/null &
    SCRAPER_PID=$!
}

json_num() { printf '%s' "$1" | sed -n "s/.*\"$2\":\([-0-9.eE+]*\).*/\1/p"; }
json_word() { printf '%s' "$1" | sed -n "s/.*\"$2\":\([a-z]*\).*/\1/p"; }
json_str() { printf '%s' "$1" | sed -n "s/.*\"$2\":\"\(\([^\"\\\\]\|\\\\.\)*\)\".*/\1/p" | sed 's/\\\(.\)/\1/g'; }

# quibbo-server with its picture kept in a fresh folder (--state), which it writes as it runs.
start_state() {
    RUN_DIR=$(mktemp -d "$OUT/state.XXXXXX") || return 1
    start_quibbo --state "$RUN_DIR"
}

# The desktop program as the server, without a screen, on a free port; its settings go to a
# fresh folder so that the user's own are neither read nor written. A window takes longer
# to come up than quibbo-server.
start_desktop() {
    local out=$OUT/quibbo-desktop.out
    RUN_DIR=$(mktemp -d "$OUT/desktop.XXXXXX") || return 1
    for _ in 1 2 3 4 5; do
        SERVER_PORT=$((20000 + RANDOM % 40000))
        listening "$SERVER_PORT" && continue
        : >"$out"
        QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME=$RUN_DIR "$DESKTOP" --server --port "$SERVER_PORT" \
            --max-per-address 0 --rate 0 --rate-bytes 0 --clear-interval 0 >"$out" 2>&1 &
        SERVER_PID=$!
        for _ in $(seq 500); do
            kill -0 "$SERVER_PID" 2>/dev/null || break
            listening "$SERVER_PORT" && return 0
            sleep 0.02
        done
        local dir=$RUN_DIR
        RUN_DIR=""
        stop_server
        RUN_DIR=$dir
    done
    stop_server
    return 1
}

# quibbo-server with --web on a free port beside its own.
start_web() {
    WEB_PORT=$((20000 + RANDOM % 40000))
    while listening "$WEB_PORT"; do WEB_PORT=$((20000 + RANDOM % 40000)); done
    start_quibbo --web "$WEB_PORT" || return 1
    for _ in $(seq 250); do
        listening "$WEB_PORT" && return 0
        sleep 0.02
    done
    stop_server
    return 1
}

# ---- loads -----------------------------------------------------------------------------
# Each load: a key, the row title, and loadgen's arguments. Throughput for every shape and N,
# then latency, then the burst of joiners (which also gives the memory per client).
LOADS=()
for shape in "short 1" "long 1" "long 10"; do
    set -- $shape
    for n in $RECEIVERS; do
        LOADS+=("tp-$1-$2-$n|$n|--mode throughput --shape $1 --pen $2 --receivers $n --seconds $SECONDS_MIN --no-replay")
    done
done
LOADS+=("lat|$LAT_RECEIVERS|--mode latency --receivers $LAT_RECEIVERS --latency-rate $LAT_RATE --latency-seconds $LAT_SECONDS --no-replay")
LOADS+=("join|$JOINERS|--mode joiners --joiners $JOINERS")

# One loadgen run against a fresh server: KIND KEY ROUND ARGS. Appends one record to $RAW:
# kind key round ok value1 value2 [reason...], and returns 1 when the run failed.
measure() {
    local kind=$1 key=$2 round=$3 args=$4 json note="" ok=0 v1=- v2=- reason
    case "$kind" in
    reference) start_reference ;;
    quibbo) start_quibbo ;;
    metrics) : >"$OUT/scrapes"; start_metrics ;;
    web) start_web ;;
    replay) start_quibbo --replay picture ;;
    state) start_state ;;
    desktop) start_desktop ;;
    esac || note="server did not start"
    local extra=""
    [ "$kind" = web ] && extra="--web-port $WEB_PORT"
    if [ -z "$note" ] && [ "$(readlink "/proc/$SERVER_PID/exe")" = "" ]; then
        note="server process not found"
    fi
    json=""
    if [ -z "$note" ]; then
        # shellcheck disable=SC2086
        json=$(timeout $((TIMEOUT + 30)) "$LOADGEN" --port "$SERVER_PORT" --server-pid "$SERVER_PID" \
            --timeout "$TIMEOUT" --label "$kind" $args $extra 2>&1 | grep '^{' | tail -n 1)
        kill -0 "$SERVER_PID" 2>/dev/null || note="server exited during the run"
    fi
    stop_server
    if [ "$kind" = metrics ] && [ -z "$note" ]; then
        # Every scrape of the run must have been answered, with the figures in it (about 4 KB).
        asked=$(grep -c . "$OUT/scrapes")
        answered=$(awk '$1 == 200 && $2 > 1000' "$OUT/scrapes" | wc -l)
        if [ "$asked" = 0 ] || [ "$answered" != "$asked" ]; then
            note="metrics scrapes answered: $answered of $asked"
        else
            SCRAPES=$((SCRAPES + asked))
        fi
    fi
    printf '%s %s %s %s\n' "$kind" "$key" "$round" "$json" >>"$JSONL"
    if [ -n "$json" ] && [ "$(json_word "$json" ok)" = true ] && [ -z "$note" ]; then
        ok=1
        case "$key" in
        tp-*) v1=$(json_num "$json" tp_deliveries_per_s) v2=$(json_num "$json" tp_cpu_s_per_million) ;;
        lat) v1=$(json_num "$json" lat_p50_us) v2=$(json_num "$json" lat_p99_us) ;;
        join) v1=$(json_num "$json" join_all_served_ms) v2=$(json_num "$json" join_bytes_per_client) ;;
        esac
        [ -n "$v1" ] || v1=-
        [ -n "$v2" ] && [ "$v2" != -1 ] || v2=-
    fi
    reason=""
    if [ "$ok" = 0 ]; then
        for f in tp_error lat_error join_error error; do
            [ -n "$reason" ] || reason=$(json_str "$json" $f)
        done
        reason=${reason:-${note:-no result from loadgen}}
        [ -n "$note" ] && [ "$reason" != "$note" ] && reason="$reason; $note"
    fi
    printf '%s %s %s %s %s %s %s\n' "$kind" "$key" "$round" "$ok" "$v1" "$v2" "$reason" >>"$RAW"
    if [ "$ok" = 1 ]; then
        log "  round $round $kind $key: $v1 $v2"
    else
        log "  round $round $kind $key: FAIL: $reason"
    fi
    [ "$ok" = 1 ]
}

# ---- rounds ----------------------------------------------------------------------------
KINDS="reference"
[ "$WITH_QUIBBO" = 1 ] && KINDS="reference quibbo"
# The third column: quibbo-server --metrics, or with browsers for receivers.
THIRD=""
[ $((METRICS + WEB + DRAWING)) -le 1 ] || { log "run-bench: one of --metrics, --web and --drawing"; exit 2; }
# The servers that draw, each in columns of its own.
DRAWERS=""
if [ "$WITH_QUIBBO" = 1 ] && [ "$DRAWING" = 1 ]; then
    DRAWERS="replay state desktop"
    KINDS="reference quibbo $DRAWERS"
fi
if [ "$WITH_QUIBBO" = 1 ] && [ "$METRICS" = 1 ]; then
    command -v curl >/dev/null && command -v stdbuf >/dev/null ||
        { log "run-bench: --metrics scrapes with curl, which is not installed"; exit 1; }
    KINDS="reference quibbo metrics"
    THIRD=metrics
fi
if [ "$WITH_QUIBBO" = 1 ] && [ "$WEB" = 1 ]; then
    KINDS="reference quibbo web"
    THIRD=web
fi
SCRAPES=0
# Other work on the machine shows in the figures: the table says how busy it was.
LOAD_START=$(cut -d' ' -f1-3 /proc/loadavg)
log "run-bench: $ROUNDS round(s), ${#LOADS[@]} loads, servers: $KINDS${QUIBBO_NOTE:+ ($QUIBBO_NOTE)}"
STOPPED=""
for round in $(seq "$ROUNDS"); do
    i=0
    for load in "${LOADS[@]}"; do
        key=${load%%|*}
        args=${load##*|}
        # The servers take the same load back to back; which goes first turns round.
        set -- $KINDS
        k=$(((round + i) % $#))
        order="${*:k+1} ${*:1:k}"
        i=$((i + 1))
        for kind in $order; do
            if ! measure "$kind" "$key" "$round" "$args"; then
                STOPPED="$kind $key round $round"
                FAILED=1
                break 3
            fi
        done
    done
done

# ---- table -----------------------------------------------------------------------------
# median FIELD KIND KEY: median of field 5 or 6 over the successful runs; FAIL when a run of
# it failed, "-" when none ran.
median() {
    if awk -v k="$2" -v key="$3" '$1 == k && $2 == key && $4 == 0 { f = 1 } END { exit !f }' "$RAW"; then
        echo FAIL
        return
    fi
    awk -v f="$1" -v k="$2" -v key="$3" '$1 == k && $2 == key && $4 == 1 && $f != "-" { print $f }' "$RAW" |
        sort -g | awk '{ v[NR] = $1 } END {
            if (NR == 0) { print "-"; exit }
            if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
okcount() { awk -v k="$1" -v key="$2" '$1 == k && $2 == key && $4 == 1 { c++ } END { print c + 0 }' "$RAW"; }
num() { case "$1" in '' | - | FAIL) return 1 ;; esac; }
ratio() { if num "$1" && num "$2"; then awk -v a="$1" -v b="$2" 'BEGIN { if (b == 0) print "-"; else printf "%.2f", a / b }'; else echo -; fi; }
fmt() { if num "$1"; then awk -v v="$1" -v d="$2" -v s="${3:-1}" 'BEGIN { printf "%.*f", d, v / s }'; else echo "$1"; fi; }

title() {
    case "$1" in
    tp-short-1-*) echo "throughput, short segments, pen 1 (deliveries/s)" ;;
    tp-long-1-*) echo "throughput, long lines, pen 1 (deliveries/s)" ;;
    tp-long-10-*) echo "throughput, long lines, pen 10 (deliveries/s)" ;;
    lat) echo "" ;;
    join) echo "burst of joiners: all served (ms)" ;;
    esac
}

row() { # title N ref quibbo ratio cpu-ref cpu-quibbo ok [quibbo+m ratio-m cpu-m]
    if [ -n "$THIRD" ]; then
        printf '| %-50s | %4s | %12s | %12s | %7s | %9s | %9s | %12s | %7s | %9s | %-11s |\n' \
            "$1" "$2" "$3" "$4" "$5" "$6" "$7" "${9:-}" "${10:-}" "${11:-}" "$8"
    else
        printf '| %-50s | %4s | %12s | %12s | %7s | %9s | %9s | %-9s |\n' "$@"
    fi
}

# One row of the table with the drawing servers: title N, then value, ratio to the reference
# and CPU for quibbo-server and each drawing server, then the runs that succeeded.
drow() {
    local line
    line=$(printf '| %-50s | %4s | %12s |' "$1" "$2" "$3")
    shift 3
    while [ $# -gt 1 ]; do
        line=$line$(printf ' %12s | %7s | %9s |' "$1" "$2" "$3")
        shift 3
    done
    printf '%s %-15s |\n' "$line" "$1"
}

drawing_table() {
    local key n okc cells k v1 v2 r1 r2
    drow "load" "N" "reference" "quibbo" "q / ref" "CPU q" "replay" "p / ref" "CPU p" \
        "state" "s / ref" "CPU s" "desktop" "d / ref" "CPU d" "ok r+q+p+s+d"
    printf '|%s|\n' "----------------------------------------------------|------|--------------|--------------|---------|-----------|--------------|---------|-----------|--------------|---------|-----------|--------------|---------|-----------|-----------------"
    for load in "${LOADS[@]}"; do
        IFS='|' read -r key n _ <<<"$load"
        r1=$(median 5 reference "$key")
        r2=$(median 6 reference "$key")
        okc=$(okcount reference "$key")
        for k in quibbo $DRAWERS; do okc="$okc+$(okcount "$k" "$key")"; done
        case "$key" in
        tp-*)
            cells=()
            for k in quibbo $DRAWERS; do
                v1=$(median 5 "$k" "$key") v2=$(median 6 "$k" "$key")
                cells+=("$(fmt "$v1" 0)" "$(ratio "$v1" "$r1")" "$(fmt "$v2" 3)")
            done
            drow "$(title "$key")" "$n" "$(fmt "$r1" 0)" "${cells[@]}" "$okc" ;;
        lat)
            for f in 5 6; do
                cells=()
                r=$(median $f reference "$key")
                for k in quibbo $DRAWERS; do
                    v=$(median $f "$k" "$key")
                    cells+=("$(fmt "$v" 0)" "$(ratio "$v" "$r")" "")
                done
                [ $f = 5 ] && t="latency p50 (us), $LAT_RATE lines/s" || t="latency p99 (us), $LAT_RATE lines/s"
                drow "$t" "$n" "$(fmt "$r" 0)" "${cells[@]}" "$okc"
            done ;;
        join)
            cells=()
            for k in quibbo $DRAWERS; do
                v1=$(median 5 "$k" "$key")
                cells+=("$(fmt "$v1" 1)" "$(ratio "$v1" "$r1")" "")
            done
            drow "burst of joiners: all served (ms)" "$n" "$(fmt "$r1" 1)" "${cells[@]}" "$okc"
            cells=()
            for k in quibbo $DRAWERS; do
                v2=$(median 6 "$k" "$key")
                cells+=("$(fmt "$v2" 1 1024)" "$(ratio "$v2" "$r2")" "")
            done
            drow "memory per connected idle client (KiB)" "$n" "$(fmt "$r2" 1 1024)" "${cells[@]}" "$okc" ;;
        esac
    done
}

# The goals for the servers that draw, against the reference: on long lines (pen 1 and 10)
# 0.3 at N = 4, 0.6 at N = 16, 0.9 at N = 64; on short segments 0.9 at every N; p99 latency
# at most 1.5 times. A goal whose load was not run is "not measured".
drawing_goals() {
    local k n lim r low rs p99
    for k in $DRAWERS; do
        for n in 4 16 64; do
            case $n in 4) lim=0.3 ;; 16) lim=0.6 ;; 64) lim=0.9 ;; esac
            low=-
            each=""
            for pen in 1 10; do
                r=$(ratio "$(median 5 "$k" "tp-long-$pen-$n")" "$(median 5 reference "tp-long-$pen-$n")")
                each="$each, pen $pen $r"
                [ "$r" = - ] && { low=-; break; }
                if [ "$low" = - ] || awk -v a="$r" -v b="$low" 'BEGIN { exit !(a < b) }'; then low=$r; fi
            done
            echo "goal: $k / reference >= $lim on long lines at N = $n:${each#,} ($(verdict "$low" "$lim" '>='))"
        done
        low=-
        for n in $RECEIVERS; do
            rs=$(ratio "$(median 5 "$k" "tp-short-1-$n")" "$(median 5 reference "tp-short-1-$n")")
            [ "$rs" = - ] && { low=-; break; }
            if [ "$low" = - ] || awk -v a="$rs" -v b="$low" 'BEGIN { exit !(a < b) }'; then low=$rs; fi
        done
        echo "goal: $k / reference >= 0.9 on short segments at every N: lowest $low ($(verdict "$low" 0.9 '>='))"
        p99=$(ratio "$(median 6 "$k" lat)" "$(median 6 reference lat)")
        echo "goal: $k latency p99 / reference <= 1.5 at N = $LAT_RECEIVERS: $p99 ($(verdict "$p99" 1.5 '<='))"
    done
}

verdict() { awk -v r="$1" -v lim="$2" -v op="$3" 'BEGIN {
    if (r == "-") print "not measured"; else if ((op == ">=" && r >= lim) || (op == "<=" && r <= lim)) print "met"; else print "NOT met" }'; }

{
    model=$(lscpu 2>/dev/null | sed -n 's/^Model name: *//p' | head -n 1)
    echo "Relay benchmark, $(date -u '+%Y-%m-%d %H:%M UTC'); ${model:-unknown CPU}, $(nproc) cores, Linux $(uname -r)"
    echo "medians of $ROUNDS round(s); throughput runs of at least $SECONDS_MIN s, every line checked at every receiver"
    echo "load average (1, 5, 15 min) at the start: $LOAD_START; at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
    [ -n "$QUIBBO_NOTE" ] && echo "note: $QUIBBO_NOTE"
    echo
    if [ -n "$DRAWERS" ]; then
        drawing_table
    elif [ "$THIRD" = web ]; then
        row "load" "N" "reference" "quibbo" "q / ref" "CPU ref" "CPU q" "ok ref+q+w" "q browsers" "w / q" "CPU w"
        printf '|%s|\n' "----------------------------------------------------|------|--------------|--------------|---------|-----------|-----------|--------------|---------|-----------|-------------"
    elif [ "$THIRD" = metrics ]; then
        row "load" "N" "reference" "quibbo" "q / ref" "CPU ref" "CPU q" "ok ref+q+m" "q metrics" "m / q" "CPU m"
        printf '|%s|\n' "----------------------------------------------------|------|--------------|--------------|---------|-----------|-----------|--------------|---------|-----------|-------------"
    else
        row "load" "N" "reference" "quibbo" "q / ref" "CPU ref" "CPU q" "ok ref+q"
        printf '|%s|\n' "----------------------------------------------------|------|--------------|--------------|---------|-----------|-----------|-----------"
    fi
    [ -n "$DRAWERS" ] || for load in "${LOADS[@]}"; do
        IFS='|' read -r key n _ <<<"$load"
        okc="$(okcount reference "$key")+$(okcount quibbo "$key")"
        [ -n "$THIRD" ] && okc="$okc+$(okcount "$THIRD" "$key")"
        r1=$(median 5 reference "$key") q1=$(median 5 quibbo "$key") m1=$(median 5 "${THIRD:-none}" "$key")
        r2=$(median 6 reference "$key") q2=$(median 6 quibbo "$key") m2=$(median 6 "${THIRD:-none}" "$key")
        case "$key" in
        tp-*)
            row "$(title "$key")" "$n" "$(fmt "$r1" 0)" "$(fmt "$q1" 0)" "$(ratio "$q1" "$r1")" \
                "$(fmt "$r2" 3)" "$(fmt "$q2" 3)" "$okc" "$(fmt "$m1" 0)" "$(ratio "$m1" "$q1")" "$(fmt "$m2" 3)" ;;
        lat)
            row "latency p50 (us), $LAT_RATE lines/s" "$n" "$(fmt "$r1" 0)" "$(fmt "$q1" 0)" "$(ratio "$q1" "$r1")" "" "" "$okc" \
                "$(fmt "$m1" 0)" "$(ratio "$m1" "$q1")" ""
            row "latency p99 (us), $LAT_RATE lines/s" "$n" "$(fmt "$r2" 0)" "$(fmt "$q2" 0)" "$(ratio "$q2" "$r2")" "" "" "$okc" \
                "$(fmt "$m2" 0)" "$(ratio "$m2" "$q2")" "" ;;
        join)
            row "burst of joiners: all served (ms)" "$n" "$(fmt "$r1" 1)" "$(fmt "$q1" 1)" "$(ratio "$q1" "$r1")" "" "" "$okc" \
                "$(fmt "$m1" 1)" "$(ratio "$m1" "$q1")" ""
            row "memory per connected idle client (KiB)" "$n" "$(fmt "$r2" 1 1024)" "$(fmt "$q2" 1 1024)" "$(ratio "$q2" "$r2")" "" "" "$okc" \
                "$(fmt "$m2" 1 1024)" "$(ratio "$m2" "$q2")" "" ;;
        esac
    done
    echo
    echo "CPU: the server's CPU-seconds (user + system, from /proc/PID/stat) per million deliveries."
    [ -n "$DRAWERS" ] && echo "replay: quibbo-server --replay picture; state: quibbo-server --state DIR (a fresh folder every run); desktop: quibbo --server (QT_QPA_PLATFORM=offscreen); x / ref: against the reference."
    [ "$THIRD" = web ] && echo "q browsers: quibbo-server --web, every receiver and joiner a browser's WebSocket (the sender a TCP peer); w / q: browsers over TCP peers."
    [ "$METRICS" = 1 ] && echo "q metrics: quibbo-server --metrics, GET /metrics once a second during every run ($SCRAPES scrapes, every one answered); m / q: with over without."
    if [ "$WITH_QUIBBO" = 1 ]; then
        tps=""
        low="-"
        for load in "${LOADS[@]}"; do
            key=${load%%|*}
            case "$key" in tp-*) ;; *) continue ;; esac
            r=$(ratio "$(median 5 quibbo "$key")" "$(median 5 reference "$key")")
            if [ "$r" = - ]; then low=-; break; fi
            if [ "$low" = - ] || awk -v a="$r" -v b="$low" 'BEGIN { exit !(a < b) }'; then low=$r; fi
        done
        p50=$(ratio "$(median 5 quibbo lat)" "$(median 5 reference lat)")
        p99=$(ratio "$(median 6 quibbo lat)" "$(median 6 reference lat)")
        echo "goal: throughput quibbo / reference >= 0.9 for every load: lowest $low ($(verdict "$low" 0.9 '>='))"
        echo "goal: latency p50 quibbo / reference <= 1.2: $p50 ($(verdict "$p50" 1.2 '<='))"
        echo "goal: latency p99 quibbo / reference <= 1.5: $p99 ($(verdict "$p99" 1.5 '<='))"
        [ -n "$DRAWERS" ] && drawing_goals
        if [ "$THIRD" = web ]; then
            wlow="-"
            for load in "${LOADS[@]}"; do
                key=${load%%|*}
                case "$key" in tp-*) ;; *) continue ;; esac
                r=$(ratio "$(median 5 web "$key")" "$(median 5 quibbo "$key")")
                if [ "$r" = - ]; then wlow=-; break; fi
                if [ "$wlow" = - ] || awk -v a="$r" -v b="$wlow" 'BEGIN { exit !(a < b) }'; then wlow=$r; fi
            done
            wp50=$(ratio "$(median 5 web lat)" "$(median 5 quibbo lat)")
            wmem=$(ratio "$(median 6 web join)" "$(median 6 quibbo join)")
            echo "goal: throughput browsers / TCP peers >= 0.8 for every load: lowest $wlow ($(verdict "$wlow" 0.8 '>='))"
            echo "goal: latency p50 browsers / TCP peers <= 1.2: $wp50 ($(verdict "$wp50" 1.2 '<='))"
            echo "goal: memory per idle browser / TCP peer <= 1.5: $wmem ($(verdict "$wmem" 1.5 '<='))"
        fi
    fi
    if [ "$WINDOW" = 1 ] && [ "$WITH_QUIBBO" = 1 ] && [ -x "$TOOLS/uiprobe" ] && [ -z "$STOPPED" ]; then
        echo
        QT_QPA_PLATFORM=offscreen timeout $((TIMEOUT + 30)) "$TOOLS/uiprobe" --loadgen "$LOADGEN" \
            --receivers 16 2>/dev/null | grep -E '^(replay|repaint|  throughput)'
    fi
    if [ -n "$(awk '$4 == 0' "$RAW")" ]; then
        echo
        echo "FAILED (server load round: reason):"
        awk '$4 == 0 { printf "  %s %s %s:", $1, $2, $3; for (i = 7; i <= NF; ++i) printf " %s", $i; print "" }' "$RAW"
    fi
    [ -n "$STOPPED" ] && echo "stopped after the failed run ($STOPPED)"
} | tee "$TABLE"
log "run-bench: table in $TABLE, raw figures in $RAW and $JSONL"
exit "$FAILED"
