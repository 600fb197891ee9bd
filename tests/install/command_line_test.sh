#!/usr/bin/env bash
# The programs' command-line conventions, as a shell meets them: --help and --version on
# standard output with status 0, an unknown option refused with the usage on standard error and
# status 2, before anything starts. The scripts a developer starts with keep the first and last.
# And the setup tool and the simulator under a file-size limit.
# Usage: command_line_test.sh BUILD-DIRECTORY SOURCE-DIRECTORY
set -uo pipefail
build=$(cd "$1" && pwd) source=$(cd "$2" && pwd)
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

for program in cardstation cardstation-setup cardreader-sim cardstation-report; do
    expect 0 out "^Usage: $program" "$program" --help
    expect 0 out "^$program [0-9][0-9.]*$" "$program" --version
    expect 2 err "^Usage: $program" "$program" --bogus
    expect 2 err "unknown option.*--bogus" "$program" --bogus
done
# A mistyped option never starts the station, whatever comes with it.
expect 2 err "^Usage: cardstation" cardstation 1 --com1
# An argument starting with '-' is a mistyped option, never the port: the station does not start
# on COM2 for it.
for option in -x -V; do
    expect 2 err "^Usage: cardstation" cardstation "$option"
done
# A word that is no option keeps its meaning (the port), so the station goes on to need a
# terminal.
for port in 1 2 COM1; do
    expect 1 err "terminal" cardstation "$port"
done
# The report refuses a date it cannot read, and a directory it cannot, before printing anything.
expect 2 err "not a date" cardstation-report --since 2027-02-30
expect 3 err "not an installation directory" cardstation-report --home "$scratch"
# Its chart draws blocks in a UTF-8 locale, ASCII in another, and no colours into a pipe.
site=$scratch/site
mkdir "$site"
printf '%s\r\n' "time,host,terminal,port,device,reader,operation,outcome,card_type,card_number,unit_duration,card_date,units_left,error_count,log_number,operation_id" \
    "2027-01-03T10:00:00+01:00,pc1,/dev/tty1,COM2,/dev/ttyS1,V1.02,recharge,started,,,,,,,,a" \
    "2027-01-03T10:00:09+01:00,pc1,/dev/tty1,COM2,/dev/ttyS1,V1.02,recharge,done,,,,,,,,a" >"$site/REGISTRE.CSV"
LC_ALL=C.UTF-8 expect 0 out "recharges █" cardstation-report --home "$site"
LC_ALL=C expect 0 out "recharges =" cardstation-report --home "$site"
if grep -q $'\033' "$scratch/out"; then
    echo "FAIL: cardstation-report wrote an escape sequence into a pipe"
    failures=$((failures + 1))
fi
# The scripts take a build or output directory: an option must never become one.
for script in demo run-tests tools/build-deb tools/check-builds tools/check-complexity tools/build-costs bench/run \
    tests/vm/boot-kiosk; do
    expect 0 out "^Usage: .*$script" "$source/$script" --help
    expect 2 err "^Usage: .*$script" "$source/$script" --bogus
done
# Every help fits the 80 columns of a console, the scripts' as a developer starts them.
for help in "$build/cardstation" "$build/cardstation-setup" "$build/cardreader-sim" "$build/cardstation-report" \
    ./demo ./run-tests tools/build-deb tools/check-builds tools/check-complexity tools/build-costs bench/run \
    tests/vm/boot-kiosk; do
    (cd "$source" && "$help" --help) | awk -v help="$help" 'length($0) > 79 {
        print "FAIL: " help " --help has a line of " length($0) " characters: " $0; exit 1
    }' || failures=$((failures + 1))
done

# The demonstration's help and the README give the blank card's old code as the simulator's own
# deck holds it: a newcomer who leaves "????" there sees only the form come back.
"$build/cardreader-sim" --deck "$scratch/deck.txt" --until-eof </dev/null >/dev/null 2>&1
blank=$(grep -v '^#' "$scratch/deck.txt" | sed -n '4s/^type=BLANK code=\([0-9A-F]*\) .*/\1/p')
if [ -z "$blank" ] || ! "$source/demo" --help | grep -q "Card 4 is blank: its old code is $blank " ||
    ! grep -q "Card 4 is blank, with the old code \`$blank\`" "$source/README.md"; then
    echo "FAIL: the demonstration's help or the README does not give card 4's code \"$blank\""
    failures=$((failures + 1))
fi

# A file-size limit reached while the setup tool or the simulator writes is a failure they report,
# not a kill that leaves the new file's temporary copy behind. The message goes through a pipe,
# which the limit does not touch.
# under_size_limit DIRECTORY FILE PROGRAM ARGUMENT...: PROGRAM under ulimit -f 0 must fail with
# status 1 naming FILE, and leave DIRECTORY as it was.
under_size_limit() {
    local directory=$1 file=$2 program=$3
    shift 3
    local before status
    before=$(ls -A "$directory")
    (ulimit -f 0 && exec "$build/$program" "$@" </dev/null) 2>&1 | cat >"$scratch/err"
    status=${PIPESTATUS[0]}
    if [ "$status" -ne 1 ] || ! grep -q "$file: disk full" "$scratch/err" ||
        [ "$(ls -A "$directory")" != "$before" ]; then
        echo "FAIL: $program $* under ulimit -f 0 gave status $status, with:"
        sed 's/^/  stderr: /' "$scratch/err"
        ls -A "$directory" | sed 's/^/  left: /'
        failures=$((failures + 1))
    fi
}
home=$scratch/home
printf '12\n' | "$build/cardstation-setup" --home "$home" --info "$source/data/INF_CART.ASC" >/dev/null
under_size_limit "$home" CARTES.DAT cardstation-setup --home "$home" --number 9
mkdir "$scratch/decks"
under_size_limit "$scratch/decks" deck.txt cardreader-sim --deck "$scratch/decks/deck.txt" \
    --until-eof

[ "$failures" -eq 0 ] && echo "command line: all as expected"
exit $((failures > 0))
