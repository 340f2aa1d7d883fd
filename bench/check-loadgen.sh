#!/usr/bin/env bash
# Smoke test of the benchmark's checks (run by ctest; it asserts correctness, not speed):
# loadgen passes against the reference relay, and fails with the right reason when the
# relay loses, duplicates or reorders one line, in the throughput and in the latency run.
#
#   bench/check-loadgen.sh LOADGEN REFRELAY
set -u
LOADGEN=$1
REFRELAY=$2
DIR=$(mktemp -d)
PID=""
cleanup() {
    [ -n "$PID" ] && kill "$PID" 2>/dev/null && wait "$PID" 2>/dev/null
    rm -rf "$DIR"
}
trap cleanup EXIT
FAILURES=0

# run FAULT EXPECTED-EXIT EXPECTED-WORDS LOADGEN-ARGS...
run() {
    local fault=$1 want=$2 words=$3 port out rc
    shift 3
    local extra=()
    [ "$fault" = none ] || extra=(--fault "$fault" --fault-at 300)
    : >"$DIR/relay.out" # emptied before the start: the last run's port must not be read
    "$REFRELAY" --port 0 "${extra[@]}" >"$DIR/relay.out" 2>&1 &
    PID=$!
    port=""
    for _ in $(seq 100); do
        port=$(sed -n 's/^refrelay listening on .*:\([0-9]*\)$/\1/p' "$DIR/relay.out")
        [ -n "$port" ] && break
        sleep 0.02
    done
    if [ -z "$port" ]; then
        echo "FAIL: refrelay did not start"
        FAILURES=$((FAILURES + 1))
        return
    fi
    out=$("$LOADGEN" --port "$port" --receivers 3 --timeout 20 "$@" 2>&1)
    rc=$?
    kill "$PID" && wait "$PID" 2>/dev/null
    PID=""
    if [ "$rc" != "$want" ] || ! grep -Eq "$words" <<<"$out"; then
        echo "FAIL: fault $fault, loadgen $*: exit $rc (wanted $want), output:"
        echo "$out"
        FAILURES=$((FAILURES + 1))
    else
        echo "ok: fault $fault, loadgen $*: exit $rc"
    fi
}

tp=(--mode throughput --seconds 0 --lines 3000 --no-replay)
lat=(--mode latency --latency-rate 2000 --latency-seconds 1 --no-replay)
run none 0 '"tp_ok":true' "${tp[@]}"
run none 0 '"lat_ok":true' "${lat[@]}"
# The relay's first line is the generator's start marker: its 300th is ordinal 298.
run drop 1 '"tp_ok":false.*ordinal 298 is missing, the line 1 further on' "${tp[@]}"
run duplicate 1 '"tp_ok":false.*arrived again where ordinal 299 was due: a duplicate' "${tp[@]}"
run swap 1 '"tp_ok":false.*ordinal 298 is missing, the line 1 further on' "${tp[@]}"
run drop 1 '"lat_ok":false.*ordinal 298 is missing' "${lat[@]}"
run duplicate 1 '"lat_ok":false.*a duplicate' "${lat[@]}"
[ "$FAILURES" = 0 ]
