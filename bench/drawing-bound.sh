#!/usr/bin/env bash
# How fast a server that draws every long line could be on this machine, against the
# reference relay, if it relayed as cheaply as the reference and drew at the floor of one
# store per pixel: the most the machine's cores allow, next to the goals for drawing servers.
#
#   bench/drawing-bound.sh [--build DIR] [--rounds 3] [--receivers "4 16 64"] [--seconds 2]
#
# For each long-line load (pen 1 and 10, as bench/run-bench.sh sends them) it takes, medians
# over the rounds, the reference's lines a second L, its CPU S and the load generator's CPU G
# (cores, user + system); picturebench, once a round, gives the floor F (lines a second one
# core stores when each line's pixels are known beforehand) and the raster's own rate R, the
# best round of each. At a ratio r to the reference, relaying and generating take r (S + G)
# cores and drawing r L / F at least, so
#     r <= C / (S + G + L / F)    with C the machine's cores,
# and with the raster as it is, r <= C / (S + G + L / R). Both are generous: they assume
# relaying that costs no more than the reference's, and drawing spread over every core.
set -u

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$ROOT/build-bench
ROUNDS=3
RECEIVERS="4 16 64"
SECS=2
while [ $# -gt 0 ]; do
    case "$1" in
    --build) BUILD=$2; shift 2 ;;
    --rounds) ROUNDS=$2; shift 2 ;;
    --receivers) RECEIVERS=$2; shift 2 ;;
    --seconds) SECS=$2; shift 2 ;;
    -h | --help) sed -n '2,16p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "drawing-bound: unknown argument $1" >&2; exit 2 ;;
    esac
done
case "$ROUNDS" in '' | *[!0-9]*) echo "drawing-bound: bad --rounds" >&2; exit 2 ;; esac
[ "$ROUNDS" -ge 1 ] && [ "$ROUNDS" -le 20 ] || { echo "drawing-bound: --rounds 1..20" >&2; exit 2; }

log() { printf '%s\n' "$*" >&2; }
mkdir -p "$BUILD"
if [ ! -f "$BUILD/CMakeCache.txt" ]; then
    cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release >"$BUILD/configure.log" 2>&1 ||
        { log "drawing-bound: cannot configure $BUILD (see $BUILD/configure.log)"; exit 1; }
fi
cmake --build "$BUILD" -j2 --target loadgen refrelay picturebench >"$BUILD/bound-build.log" 2>&1 ||
    { log "drawing-bound: cannot build (see $BUILD/bound-build.log)"; exit 1; }
TOOLS=$BUILD/bench
OUT=$BUILD/bench-results
mkdir -p "$OUT"
STAMP=$(date -u +%Y%m%d-%H%M%S)
RAW=$OUT/bound-$STAMP.txt
CORES=$(nproc)

# ---- the floor and the raster, one core, once a round -------------------------------------
PB=$OUT/bound-picturebench-$STAMP.txt
: >"$PB"
# floor_and_raster ROUND: picturebench's rows for the long lines, each prefixed with the round.
floor_and_raster() {
    local out
    out=$(QT_QPA_PLATFORM=offscreen timeout 600 "$TOOLS/picturebench" --strokes 0 --race-lines 0 \
        --bench-lines 200000 2>&1) || { log "drawing-bound: picturebench failed: $out"; return 1; }
    printf '%s\n' "$out" | sed -n "s/^bench long lines/$1 &/p" >>"$PB"
}
# rate PEN WAY: the best round's M lines/s by CPU time for that row. The best, as a bound must
# be generous: the same stores scatter by up to two times from one process to the next.
rate() {
    # The blank after the pen keeps pen 1 apart from pen 10.
    awk -v pen="bench long lines, pen $1 " -v way="$2" \
        'index($0, pen) && index($0, way) { print $(NF - 2) }' "$PB" | sort -g | tail -n 1
}

# ---- the reference under each load ------------------------------------------------------
REF_PID=""
stop_ref() {
    [ -n "$REF_PID" ] || return 0
    kill "$REF_PID" 2>/dev/null
    wait "$REF_PID" 2>/dev/null
    REF_PID=""
}
trap stop_ref EXIT
# run PEN N: one throughput run; appends "pen N lines/s S-cores G-cores" to RAW.
run() {
    local out=$OUT/bound-refrelay.out port="" json
    "$TOOLS/refrelay" --port 0 >"$out" 2>&1 &
    REF_PID=$!
    for _ in $(seq 100); do
        port=$(sed -n 's/^refrelay listening on .*:\([0-9]*\)$/\1/p' "$out")
        [ -n "$port" ] && break
        sleep 0.1
    done
    [ -n "$port" ] || { log "drawing-bound: refrelay did not start"; stop_ref; return 1; }
    json=$("$TOOLS/loadgen" --port "$port" --receivers "$2" --shape long --pen "$1" \
        --seconds "$SECS" --mode throughput --no-replay --timeout 60 --server-pid "$REF_PID" 2>&1 |
        tail -n 1)
    stop_ref
    # One JSON object of plain fields: the figures are read by their names.
    field() { printf '%s' "$json" | sed -n "s/.*\"$1\":\([-0-9.e+]*\).*/\1/p"; }
    [ "$(printf '%s' "$json" | sed -n 's/.*"tp_ok":\([a-z]*\).*/\1/p')" = true ] ||
        { log "drawing-bound: the run failed: $json"; return 1; }
    awk -v pen="$1" -v n="$2" -v lines="$(field tp_lines)" -v secs="$(field tp_seconds)" \
        -v s="$(field tp_server_cpu_s)" -v g="$(field tp_generator_cpu_s)" \
        'BEGIN { printf "%s %s %.0f %.3f %.3f\n", pen, n, lines / secs, s / secs, g / secs }' >>"$RAW"
}
for round in $(seq "$ROUNDS"); do
    log "  round $round: picturebench (the raster and the floor on the bench's long lines)"
    floor_and_raster "$round" || exit 1
    for pen in 1 10; do
        for n in $RECEIVERS; do
            log "  round $round: pen $pen, N = $n"
            run "$pen" "$n" || exit 1
        done
    done
done

# ---- the table ---------------------------------------------------------------------------
median() { # COLUMN PEN N
    awk -v c="$1" -v pen="$2" -v n="$3" '$1 == pen && $2 == n { print $c }' "$RAW" | sort -g |
        awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
goal() { case "$1" in 4) echo 0.3 ;; 16) echo 0.6 ;; 64) echo 0.9 ;; *) echo - ;; esac; }
echo "What $CORES cores allow a server that draws every long line, $(date -u '+%Y-%m-%d %H:%M') UTC"
echo "$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1), $ROUNDS round(s): medians of L, S and G, the best F and R"
echo
echo "| pen | N | reference M lines/s (L) | reference cores (S) | generator cores (G) | floor M lines/s a core (F) | raster (R) | bound at the floor | bound with the raster | goal |"
echo "|---|---|---|---|---|---|---|---|---|---|"
for pen in 1 10; do
    floor=$(rate "$pen" "one store per pixel")
    raster=$(rate "$pen" "raster alone")
    for n in $RECEIVERS; do
        awk -v pen="$pen" -v n="$n" -v l="$(median 3 "$pen" "$n")" -v s="$(median 4 "$pen" "$n")" \
            -v g="$(median 5 "$pen" "$n")" -v f="$floor" -v r="$raster" -v c="$CORES" -v goal="$(goal "$n")" \
            'BEGIN { lm = l / 1e6
                printf "| %s | %s | %.2f | %.2f | %.2f | %.2f | %.2f | %.2f | %.2f | %s |\n",
                    pen, n, lm, s, g, f, r, c / (s + g + lm / f), c / (s + g + lm / r), goal }'
    done
done
echo
echo "Runs: $RAW; picturebench: $PB"
