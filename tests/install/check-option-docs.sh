#!/usr/bin/env bash
# Usage: check-option-docs.sh README PROGRAM MANPAGE [PROGRAM MANPAGE]...
# For each program, the options that `PROGRAM --help` lists (run without a display) must be
# exactly those of the README's list under "## Command-line options", "### `NAME`", and exactly
# those of the manual page help2man made from that --help. An option added, renamed or dropped
# on one side only fails here, whichever side it is.
set -euo pipefail
readme=$1
shift
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# "-h, --port N" -> -h and --port, one a line.
option_names() {
    grep -oE '(^|[ ,`])--?[a-z][a-z-]*' | sed -E 's/^[ ,`]//' | sort -u
}

# The first column of --help's option lines: indented, starting with a dash.
help_options() {
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$1" --help >"$work/help"
    grep -E '^ {1,10}-' "$work/help" | sed -E 's/^ +//; s/  .*//' | option_names
}

# The tags of the page's .TP paragraphs that are options (not exit statuses, files or examples).
man_options() {
    awk 'tag { print; tag = 0 } /^\.TP/ { tag = 1 }' "$1" |
        sed -E 's/\\f[BIRP]//g; s/\\[,/]//g; s/\\-/-/g' | grep -E '^-' | option_names
}

# The leading code spans of the list items ("- `--state DIR`, `--web PORT`: ...") in the
# README's subsection for the program.
# shellcheck disable=SC2016 # the backquotes are the README's, not the shell's
readme_options() {
    awk -v heading="### \`$1\`" '
        /^## / { inside = ($0 == "## Command-line options"); sub_ = 0; next }
        /^### / { sub_ = inside && ($0 == heading); next }
        sub_' "$readme" |
        grep -E '^- `-' | sed -E 's/^- ((`[^`]*`(, | or )?)+).*/\1/' | option_names
}

compare() { # what, expected-file, got-file
    if ! diff -u --label "$program --help" --label "$1" "$2" "$3" >"$work/diff"; then
        fail "$program: the options of --help (-) and of $1 (+) differ"
        cat "$work/diff"
    fi
}

while [ $# -ge 2 ]; do
    program=$(basename "$1")
    help_options "$1" >"$work/from-help" || fail "$program --help failed"
    if [ ! -s "$work/from-help" ]; then
        fail "$program --help lists no options"
        shift 2
        continue
    fi
    man_options "$2" >"$work/from-man"
    readme_options "$program" >"$work/from-readme"
    compare "the manual page $(basename "$2")" "$work/from-help" "$work/from-man"
    compare "the README" "$work/from-help" "$work/from-readme"
    echo "$program: $(wc -l <"$work/from-help") options, $(paste -sd' ' "$work/from-help")"
    shift 2
done

if [ "$failures" -gt 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "options in --help, the manual pages and the README: all agree"
