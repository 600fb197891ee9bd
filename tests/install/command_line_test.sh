#!/usr/bin/env bash
# The three programs' command-line conventions, as a shell meets them: --help and --version on
# standard output with status 0, an unknown option refused with the usage on standard error and
# status 2, before anything starts. The scripts a developer starts with keep the first and last.
# Usage: command_line_test.sh BUILD-DIRECTORY SOURCE-DIRECTORY
set -uo pipefail
build=$1 source=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

# expect STATUS STREAM PATTERN PROGRAM ARGUMENT...: runs the program (of the build directory, or a
# path) without a terminal and checks its status and that STREAM (out or err) holds PATTERN while
# the other stream is empty.
expect() {
    local status=$1 stream=$2 pattern=$3 program=$4
    shift 4
    [[ $program == */* ]] || program=$build/$program
    (cd "$scratch" && "$program" "$@") </dev/null >"$scratch/out" 2>"$scratch/err"
    local got=$?
    local other=out
    [ "$stream" = out ] && other=err
    if [ "$got" -ne "$status" ] || ! grep -q -- "$pattern" "$scratch/$stream" ||
        [ -s "$scratch/$other" ]; then
        echo "FAIL: $program $* gave status $got (expected $status and \"$pattern\" on std$stream)"
        sed 's/^/  stdout: /' "$scratch/out"
        sed 's/^/  stderr: /' "$scratch/err"
        failures=$((failures + 1))
    fi
}

for program in cardstation cardstation-setup cardreader-sim; do
    expect 0 out "^Usage: $program" "$program" --help
    expect 0 out "^$program [0-9][0-9.]*$" "$program" --version
    expect 2 err "^Usage: $program" "$program" --bogus
    expect 2 err "unknown option.*--bogus" "$program" --bogus
done
# A mistyped option never starts the station, whatever comes with it.
expect 2 err "^Usage: cardstation" cardstation 1 --com1
# A word that is no option keeps its meaning (the port), so the station goes on to need a
# terminal.
expect 1 err "terminal" cardstation 1
# The scripts take a build or output directory: an option must never become one.
for script in demo run-tests tools/build-deb; do
    expect 0 out "^Usage: .*$script" "$source/$script" --help
    expect 2 err "^Usage: .*$script" "$source/$script" --bogus
done

[ "$failures" -eq 0 ] && echo "command line: all as expected"
exit $((failures > 0))
