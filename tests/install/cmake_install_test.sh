#!/usr/bin/env bash
# cmake --install as a user or a packager runs it: under the prefix the build was configured with
# (staged with DESTDIR), the programs where their manual sections put them and nothing outside
# the prefix; another prefix refused before anything is written. And the bash completions as
# installed: each program's own, with its options as its --help lists them and the values they
# take.
# Usage: cmake_install_test.sh BUILD-DIRECTORY
set -uo pipefail
build=$(cd "$1" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")

# Another prefix: refused, and nothing written (staged all the same, should the refusal fail).
DESTDIR=$scratch/elsewhere cmake --install "$build" --prefix "$scratch/other" >"$scratch/said" 2>&1 &&
    fail "an install under another prefix than $prefix was not refused"
grep -q "configured with" "$scratch/said" || fail "the refusal said: $(cat "$scratch/said")"
[ -e "$scratch/elsewhere" ] && fail "the refused install wrote: $(cd "$scratch" && find elsewhere -type f)"

root=$scratch/root
DESTDIR=$root cmake --install "$build" --prefix "$prefix" >"$scratch/said" 2>&1 ||
    fail "cmake --install failed: $(cat "$scratch/said")"
outside=$(cd "$root" && find . ! -type d | grep -v "^\.$prefix/")
[ -z "$outside" ] || fail "installed outside $prefix: $outside"
for program in bin/cardstation bin/cardreader-sim bin/cardstation-report sbin/cardstation-setup; do
    [ -x "$root$prefix/$program" ] || fail "no $prefix/$program"
done

completions=$root$prefix/share/bash-completion/completions
# complete_words PROGRAM WORD...: what bash completes for the last word after the others, as
# the installed completion of PROGRAM gives it, one a line, sorted, in the scratch folder.
complete_words() {
    local program=$1
    shift
    (cd "$scratch/words" && bash --norc --noprofile -c '
        source "$0/$1" || exit 1
        COMP_WORDS=("${@:1}")
        COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
        function=$(complete -p "$1" | sed -n "s/^complete -F \([^ ]*\) .*/\1/p")
        [ -n "$function" ] || { echo "no completion for $1"; exit 1; }
        "$function" "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
        [ ${#COMPREPLY[@]} -eq 0 ] || printf "%s\n" "${COMPREPLY[@]}"' "$completions" "$program" "$@") | sort | tr '\n' ' '
}
mkdir -p "$scratch/words/site" "$scratch/words/spare"
: >"$scratch/words/deck.txt"
# PROGRAM WORDS... | EXPECTED (sorted, each followed by a blank)
while IFS='|' read -r words expected; do
    # shellcheck disable=SC2086 # the words of the case
    got=$(complete_words $words '')
    [ "$got" = "$expected" ] || fail "completing \"$words \" gave \"$got\", not \"$expected\""
done <<'CASES'
cardstation|1 2 
cardstation 1|
cardstation-setup --home|site spare 
cardstation-setup --home =|site spare 
cardstation-setup --info|deck.txt site spare 
cardstation-setup --number|
cardstation-setup --locked tar|deck.txt site spare 
cardreader-sim --deck|deck.txt site spare 
cardstation-report|site spare 
CASES
while IFS='|' read -r words expected; do
    # shellcheck disable=SC2086 # the words of the case
    got=$(complete_words $words)
    [ "$got" = "$expected" ] || fail "completing \"$words\" gave \"$got\", not \"$expected\""
done <<'CASES'
cardstation-setup --group roo|root 
cardreader-sim --fault s|short-image silent slow-echo 
cardstation-report --since t|today 
cardstation-setup --re|--replace 
cardstation-setup --locked flock|flock 
CASES
# Every option a program's --help lists is completed, and only those (and -h).
for installed in bin/cardstation sbin/cardstation-setup bin/cardreader-sim bin/cardstation-report; do
    program=${installed#*/}
    listed=$("$root$prefix/$installed" --help | grep -o '^  *-[-a-z]*' | tr -d ' ' |
        sort | tr '\n' ' ')
    completed=$(complete_words "$program" - | tr ' ' '\n' | grep -vx -- '-h' | tr '\n' ' ')
    [ "$listed" = "$completed" ] ||
        fail "$program: --help lists \"$listed\", the completion gives \"$completed\""
done

[ "$failures" -eq 0 ] && echo "cmake install: under $prefix as expected, completions too"
exit $((failures > 0))
