#!/usr/bin/env bash
# Runs the reference relay and the quibbo server alternately under the same load (bench/loadgen)
# and prints the medians of several rounds with the ratios quibbo / reference.
#
#   bench/run-bench.sh [--build DIR] [--rounds 3] [--receivers "4 16 64"] [--lines 400000]
#                      [--latency-rate 500] [--latency-seconds 3] [--timeout 120]
#                      [--reference-only]
#
# DIR defaults to build-bench beside this folder; it is configured (Release) when it has no
# cache yet and brought up to date with cmake --build. A quibbo that does not build, start or
# survive a run is reported as failed; the reference figures are printed regardless.
# Everything runs on loopback, every wait is bounded, and only processes started here are
# stopped, by their id.
set -u

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$ROOT/build-bench
ROUNDS=3
RECEIVERS="4 16 64"
LINES=400000
LAT_RATE=500
LAT_SECONDS=3
TIMEOUT=120
WITH_QUIBBO=1

while [ $# -gt 0 ]; do
    case "$1" in
    --build) BUILD=$2; shift 2 ;;
    --rounds) ROUNDS=$2; shift 2 ;;
    --receivers) RECEIVERS=$2; shift 2 ;;
    --lines) LINES=$2; shift 2 ;;
    --latency-rate) LAT_RATE=$2; shift 2 ;;
    --latency-seconds) LAT_SECONDS=$2; shift 2 ;;
    --timeout) TIMEOUT=$2; shift 2 ;;
    --reference-only) WITH_QUIBBO=0; shift ;;
    -h | --help) sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "run-bench: unknown argument $1" >&2; exit 2 ;;
    esac
done
case "$ROUNDS" in '' | *[!0-9]*) echo "run-bench: bad --rounds" >&2; exit 2 ;; esac
[ "$ROUNDS" -ge 1 ] && [ "$ROUNDS" -le 20 ] || { echo "run-bench: --rounds 1..20" >&2; exit 2; }

log() { printf '%s\n' "$*" >&2; }

# ---- build -----------------------------------------------------------------------------
TOOLS=$BUILD/bench
QUIBBO=$BUILD/quibbo
QUIBBO_NOTE=""
mkdir -p "$BUILD"
if [ ! -f "$BUILD/CMakeCache.txt" ]; then
    cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release >"$BUILD/configure.log" 2>&1 ||
        rm -f "$BUILD/CMakeCache.txt"
fi
if [ -f "$BUILD/CMakeCache.txt" ] &&
    cmake --build "$BUILD" -j2 --target loadgen refrelay >"$BUILD/bench-build.log" 2>&1; then
    if [ "$WITH_QUIBBO" = 1 ] && ! cmake --build "$BUILD" -j2 --target quibbo uiprobe >"$BUILD/quibbo-build.log" 2>&1; then
        QUIBBO_NOTE="quibbo did not build (see $BUILD/quibbo-build.log)"
    fi
else
    # The whole project does not configure or build right now: build the two tools alone.
    TOOLS=$BUILD-tools
    QUIBBO_NOTE="the project did not configure or build; quibbo not measured"
    cmake -S "$ROOT/bench" -B "$TOOLS" -DCMAKE_BUILD_TYPE=Release >"$BUILD/bench-build.log" 2>&1 &&
        cmake --build "$TOOLS" -j2 >>"$BUILD/bench-build.log" 2>&1 || { log "run-bench: cannot build the tools"; exit 1; }
fi
LOADGEN=$TOOLS/loadgen
REFRELAY=$TOOLS/refrelay
if [ "$WITH_QUIBBO" = 1 ] && [ -z "$QUIBBO_NOTE" ] && [ ! -x "$QUIBBO" ]; then
    QUIBBO_NOTE="no quibbo executable at $QUIBBO"
fi
[ "$WITH_QUIBBO" = 1 ] && [ -z "$QUIBBO_NOTE" ] || WITH_QUIBBO=0

OUT=$BUILD/bench-results
mkdir -p "$OUT"
STAMP=$(date +%Y%m%d-%H%M%S)
RAW=$OUT/raw-$STAMP.txt
TABLE=$OUT/table-$STAMP.txt
: >"$RAW"

# ---- servers ---------------------------------------------------------------------------
SERVER_PID=""
SERVER_PORT=""

stop_server() {
    [ -n "$SERVER_PID" ] || return 0
    kill "$SERVER_PID" 2>/dev/null
    for _ in $(seq 50); do
        kill -0 "$SERVER_PID" 2>/dev/null || break
        sleep 0.1
    done
    kill -9 "$SERVER_PID" 2>/dev/null
    wait "$SERVER_PID" 2>/dev/null
    SERVER_PID=""
}
trap 'stop_server' EXIT
trap 'stop_server; exit 130' INT TERM

listening() { [ -n "$(ss -Htln "sport = :$1" 2>/dev/null)" ]; }

# Starts the reference relay on a port it picks itself and reads the port from its output.
start_reference() {
    local out=$OUT/refrelay.out
    "$REFRELAY" --port 0 >"$out" 2>&1 &
    SERVER_PID=$!
    for _ in $(seq 50); do
        SERVER_PORT=$(sed -n 's/^refrelay listening on .*:\([0-9]*\)$/\1/p' "$out")
        [ -n "$SERVER_PORT" ] && return 0
        kill -0 "$SERVER_PID" 2>/dev/null || break
        sleep 0.1
    done
    stop_server
    return 1
}

# Starts quibbo as a server on a free loopback port; tries a few ports.
start_quibbo() {
    local out=$OUT/quibbo.out
    for _ in 1 2 3 4 5; do
        SERVER_PORT=$((20000 + RANDOM % 40000))
        listening "$SERVER_PORT" && continue
        QT_QPA_PLATFORM=offscreen "$QUIBBO" --server --port "$SERVER_PORT" >"$out" 2>&1 &
        SERVER_PID=$!
        for _ in $(seq 100); do
            kill -0 "$SERVER_PID" 2>/dev/null || break
            listening "$SERVER_PORT" && return 0
            sleep 0.1
        done
        stop_server
    done
    return 1
}

json_num() { printf '%s' "$1" | sed -n "s/.*\"$2\":\([-0-9.eE+]*\).*/\1/p"; }
json_word() { printf '%s' "$1" | sed -n "s/.*\"$2\":\([a-z]*\).*/\1/p"; }
json_str() { printf '%s' "$1" | sed -n "s/.*\"$2\":\"\([^\"]*\)\".*/\1/p"; }

# One loadgen run against a fresh server: KIND N MODE. Sets RUN_JSON (loadgen's result line)
# and RUN_NOTE (what went wrong around it, if anything).
run_once() {
    local kind=$1 n=$2 mode=$3 extra=""
    RUN_JSON="" RUN_NOTE=""
    if [ "$kind" = reference ]; then start_reference; else start_quibbo; fi || {
        RUN_NOTE="server did not start"
        return
    }
    [ "$mode" = latency ] && extra=--no-replay
    RUN_JSON=$(timeout $((TIMEOUT + 30)) "$LOADGEN" --port "$SERVER_PORT" --receivers "$n" \
        --mode "$mode" $extra --lines "$LINES" --latency-rate "$LAT_RATE" \
        --latency-seconds "$LAT_SECONDS" --timeout "$TIMEOUT" --label "$kind" 2>&1 |
        grep '^{' | tail -n 1)
    kill -0 "$SERVER_PID" 2>/dev/null || RUN_NOTE="server exited during the run"
    stop_server
    printf '%s %s %s\n' "$kind" "$n" "$RUN_JSON" >>"$OUT/raw-$STAMP.jsonl"
    [ -n "$RUN_JSON" ] || RUN_NOTE="${RUN_NOTE:-no result from loadgen}"
}

# The reason a part failed: its own error, else the run's, else what happened around it.
why() {
    local e
    e=$(json_str "$RUN_JSON" "$1")
    [ -n "$e" ] || e=$(json_str "$RUN_JSON" error)
    printf '%s' "${e:-${RUN_NOTE:-unknown}}"
}

# One measurement: a throughput run (with the replay probe) and a latency run, each on a
# fresh server, so a failure of one does not hide the other. Appends one record to $RAW:
# kind n round tp_ok deliveries/s replay_ms replay_reads lat_ok p50 p99 max reasons...
measure() {
    local kind=$1 n=$2 round=$3 tp="0 - - -" lat="0 - - -" reasons="" msg replay reads
    run_once "$kind" "$n" throughput
    if [ "$(json_word "$RUN_JSON" tp_ok)" = true ]; then
        replay=- reads=-
        if [ "$(json_word "$RUN_JSON" replay_ok)" = true ]; then
            replay=$(json_num "$RUN_JSON" replay_complete_ms)
            reads=$(json_num "$RUN_JSON" replay_reads)
        fi
        tp="1 $(json_num "$RUN_JSON" tp_deliveries_per_s) $replay $reads"
        msg="$(json_num "$RUN_JSON" tp_deliveries_per_s) deliveries/s, replay $replay ms"
        [ "$replay" = - ] && reasons="replay: $(why replay_error);"
    else
        reasons="throughput: $(why tp_error);"
        msg="throughput FAILED: $(why tp_error)"
    fi
    run_once "$kind" "$n" latency
    if [ "$(json_word "$RUN_JSON" lat_ok)" = true ]; then
        lat="1 $(json_num "$RUN_JSON" lat_p50_us) $(json_num "$RUN_JSON" lat_p99_us) $(json_num "$RUN_JSON" lat_max_us)"
        msg="$msg, p99 $(json_num "$RUN_JSON" lat_p99_us) us"
    else
        reasons="$reasons latency: $(why lat_error)"
        msg="$msg, latency FAILED: $(why lat_error)"
    fi
    printf '%s %s %s %s %s %s\n' "$kind" "$n" "$round" "$tp" "$lat" "$reasons" >>"$RAW"
    log "  $kind N=$n round $round: $msg"
}

# ---- rounds ----------------------------------------------------------------------------
KINDS="reference"
[ "$WITH_QUIBBO" = 1 ] && KINDS="reference quibbo"
log "run-bench: $ROUNDS rounds, N = $RECEIVERS, servers: $KINDS${QUIBBO_NOTE:+ ($QUIBBO_NOTE)}"
for round in $(seq "$ROUNDS"); do
    # Alternate which server goes first, so neither always runs on a cooler machine.
    order=$KINDS
    [ $((round % 2)) = 0 ] && [ "$WITH_QUIBBO" = 1 ] && order="quibbo reference"
    for n in $RECEIVERS; do
        for kind in $order; do
            measure "$kind" "$n" "$round"
        done
    done
done

# ---- table -----------------------------------------------------------------------------
# median FIELD KIND N: median of a numeric field over the successful runs, or "-". Fields 5
# to 7 belong to the throughput run (ok flag in 4), 9 to 11 to the latency run (flag in 8).
median() {
    local okf=4
    [ "$1" -ge 9 ] && okf=8
    awk -v f="$1" -v o="$okf" -v k="$2" -v n="$3" '$1 == k && $2 == n && $o == 1 && $f != "-" { print $f }' "$RAW" |
        sort -g | awk '{ v[NR] = $1 } END {
            if (NR == 0) { print "-"; exit }
            if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "-" || b == "-" || b == 0) print "-"; else printf "%.2f", a / b }'; }
fmt() { awk -v v="$1" -v d="$2" 'BEGIN { if (v == "-") print "-"; else printf "%.*f", d, v }'; }

{
    echo "Relay benchmark, $(date '+%Y-%m-%d %H:%M'), $(nproc) cores; medians of $ROUNDS rounds"
    echo "throughput: $LINES lines from 1 sender to N receivers; latency: $LAT_RATE lines/s for $LAT_SECONDS s"
    [ -n "$QUIBBO_NOTE" ] && echo "note: $QUIBBO_NOTE"
    echo
    printf '| %3s | %-13s | %14s | %8s | %8s | %8s | %9s | %5s | %s\n' N server "deliveries/s" "p50 us" "p99 us" "max us" "replay ms" reads "ok tp+lat |"
    printf '|%s|\n' "-----|---------------|----------------|----------|----------|----------|-----------|-------|-----------"
    for n in $RECEIVERS; do
        for kind in $KINDS; do
            okc=$(awk -v k="$kind" -v n="$n" '$1 == k && $2 == n { t += $4; l += $8 } END { printf "%d+%d", t, l }' "$RAW")
            printf '| %3s | %-13s | %14s | %8s | %8s | %8s | %9s | %5s | %s\n' "$n" "$kind" \
                "$(fmt "$(median 5 "$kind" "$n")" 0)" "$(fmt "$(median 9 "$kind" "$n")" 0)" \
                "$(fmt "$(median 10 "$kind" "$n")" 0)" "$(fmt "$(median 11 "$kind" "$n")" 0)" \
                "$(fmt "$(median 6 "$kind" "$n")" 2)" "$(fmt "$(median 7 "$kind" "$n")" 0)" "$okc / $ROUNDS |"
        done
        if [ "$WITH_QUIBBO" = 1 ]; then
            r=()
            for f in 5 9 10 11 6; do r+=("$(ratio "$(median $f quibbo "$n")" "$(median $f reference "$n")")"); done
            printf '| %3s | %-13s | %14s | %8s | %8s | %8s | %9s | %5s | %s\n' "$n" "quibbo / ref" \
                "${r[0]}" "${r[1]}" "${r[2]}" "${r[3]}" "${r[4]}" "" "|"
        fi
    done
    if [ "$WITH_QUIBBO" = 1 ]; then
        echo
        tr=$(ratio "$(median 5 quibbo 16)" "$(median 5 reference 16)")
        lr=$(ratio "$(median 10 quibbo 16)" "$(median 10 reference 16)")
        verdict() { awk -v r="$1" -v lim="$2" -v op="$3" 'BEGIN {
            if (r == "-") print "not measured"; else if ((op == ">=" && r >= lim) || (op == "<=" && r <= lim)) print "met"; else print "NOT met" }'; }
        echo "goal, N = 16: throughput quibbo / reference >= 0.5: $tr ($(verdict "$tr" 0.5 '>='))"
        echo "goal, N = 16: p99 latency quibbo / reference <= 2: $lr ($(verdict "$lr" 2 '<='))"
        # What only the program can time itself: drawing a replay, repainting under load.
        if [ -x "$TOOLS/uiprobe" ]; then
            echo
            QT_QPA_PLATFORM=offscreen timeout "$TIMEOUT" "$TOOLS/uiprobe" --loadgen "$LOADGEN" \
                --receivers 16 2>/dev/null | grep -E '^(replay|repaint|  throughput)'
        fi
    fi
    if [ -n "$(awk 'NF > 11' "$RAW")" ]; then
        echo
        echo "failed runs (server N round: reason):"
        awk 'NF > 11 { printf "  %s %s %s:", $1, $2, $3; for (i = 12; i <= NF; ++i) printf " %s", $i; print "" }' "$RAW"
    fi
} | tee "$TABLE"
log "run-bench: table in $TABLE, raw figures in $RAW and $OUT/raw-$STAMP.jsonl"
