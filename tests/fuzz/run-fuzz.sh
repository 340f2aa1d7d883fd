#!/usr/bin/env bash
# Builds the fuzz targets with clang into build-fuzz/ and runs fuzz_receive for SECONDS
# (default 60). The seeds in tests/fuzz/corpus stay as they are; what the fuzzer learns goes
# to build-fuzz/corpus, and any crashing or hanging input to tests/fuzz/findings/.
# Usage: tests/fuzz/run-fuzz.sh [SECONDS] [extra libFuzzer options...]
set -eu
seconds=${1:-60}
shift || true
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${QUIBBO_FUZZ_BUILD:-$root/build-fuzz}
findings=$root/tests/fuzz/findings

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    -DQUIBBO_FUZZ=ON >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target fuzz_receive >/dev/null
mkdir -p "$build/corpus" "$findings"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# Inputs reach past the line limit (32767), so the too-long path is fuzzed too.
"$build/tests/fuzz/fuzz_receive" "$build/corpus" "$root/tests/fuzz/corpus" \
    -max_total_time="$seconds" -max_len=70000 -timeout=20 -rss_limit_mb=2048 \
    -dict="$root/tests/fuzz/receive.dict" -artifact_prefix="$findings/" -print_final_stats=1 "$@"
