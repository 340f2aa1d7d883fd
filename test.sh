#!/usr/bin/env bash
# Installs what is missing, builds Release into build/ and runs every test with ctest. Then a
# short fuzzing run of the receive path (build-fuzz/, when clang is there; seconds from
# QUIBBO_FUZZ_SECONDS, default 60, 0 skips it) and the core tests once more under
# AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/), both built beside the Release
# tests. Any failure makes the exit status non-zero.
set -eu
QUIBBO_ROOT=$(cd "$(dirname "$0")" && pwd)
. "$QUIBBO_ROOT/scripts/prepare.sh"
# The install test validates the desktop entry and metadata and builds the packages; the
# browser tests drive chromium, one of them through nginx with a certificate from openssl;
# the metrics test checks the format with prometheus' promtool;
# clang and its sanitizer runtime build the sanitizer and fuzzing trees (clang compiles the
# sanitized tests in about a third of GCC's time); lld links every tree; ffmpeg brings the
# ffprobe that reads the timelapse videos back. One install call.
fuzz_seconds=${QUIBBO_FUZZ_SECONDS:-60}
# Lighthouse, for the page's accessibility test, comes from npm (the test installs it into the
# build tree) and runs under node: Debian's npm brings both where the machine has neither.
node_packages=""
command -v npm >/dev/null && command -v node >/dev/null || node_packages="npm"
# shellcheck disable=SC2086
quibbo_install dpkg-dev lintian desktop-file-utils appstream chromium nginx openssl prometheus \
    ffmpeg clang libclang-rt-dev lld $node_packages
quibbo_build
export QT_QPA_PLATFORM=offscreen
status=0

# Most of the Release tests wait on servers, sockets and browsers, leaving the cores half idle:
# the sanitizer tree (the core alone, in Debug; the widgets add nothing there but build time)
# and the fuzzer build and run beside them, at a lower priority so the tests keep their pace.
# (Started beside the Release build instead, they made the whole run longer.)
echo "Building the sanitizer tree in the background (log: build-asan/build.log)"
mkdir -p "$QUIBBO_ROOT/build-asan"
asan_compiler=""
command -v clang++ >/dev/null && asan_compiler="-DCMAKE_CXX_COMPILER=clang++"
(
    # shellcheck disable=SC2086
    cmake -S "$QUIBBO_ROOT" -B "$QUIBBO_ROOT/build-asan" -DCMAKE_BUILD_TYPE=Debug \
        -DQUIBBO_SANITIZE=ON -DQUIBBO_CORE_ONLY=ON $asan_compiler >/dev/null &&
        nice -n 10 cmake --build "$QUIBBO_ROOT/build-asan" --parallel "$(nproc)"
) >"$QUIBBO_ROOT/build-asan/build.log" 2>&1 &
asan_build_pid=$!

# Fuzzing takes one core for a fixed time; its outcome is read at the end.
fuzz_pid=""
if [ "$fuzz_seconds" -gt 0 ]; then
    if command -v clang++ >/dev/null; then
        echo "Fuzzing the receive path for $fuzz_seconds s in the background (log: build-fuzz/fuzz.log)"
        mkdir -p "$QUIBBO_ROOT/build-fuzz"
        nice -n 10 "$QUIBBO_ROOT/tests/fuzz/run-fuzz.sh" "$fuzz_seconds" \
            >"$QUIBBO_ROOT/build-fuzz/fuzz.log" 2>&1 &
        fuzz_pid=$!
    else
        echo "clang++ not found: fuzzing skipped"
    fi
fi

cd "$QUIBBO_ROOT/build"
ctest --output-on-failure --parallel "$(nproc)" || status=1

cd "$QUIBBO_ROOT/build-asan"
if wait "$asan_build_pid"; then
    ctest --output-on-failure --parallel "$(nproc)" || status=1
else
    tail -n 60 build.log
    status=1
fi

if [ -n "$fuzz_pid" ]; then
    if wait "$fuzz_pid"; then
        grep -E '^(#[0-9]+[[:space:]]+DONE|Done [0-9]+ runs)' "$QUIBBO_ROOT/build-fuzz/fuzz.log" || true
    else
        tail -n 60 "$QUIBBO_ROOT/build-fuzz/fuzz.log"
        echo "Fuzzing failed (crashing inputs go to tests/fuzz/findings/)"
        status=1
    fi
fi
exit "$status"
