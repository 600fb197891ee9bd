#!/usr/bin/env bash
# The manual pages: no warning from mandoc's lint (or groff's, where mandoc is absent), every
# option and variable a program's --help lists is in its page, and every variable of the page's
# ENVIRONMENT in the help.
# Usage: manual_pages_test.sh SOURCE-DIRECTORY BUILD-DIRECTORY
set -uo pipefail
source=$1 build=$2
failures=0

check_page() {
    local page=$1 program=$2 messages
    if command -v mandoc >/dev/null; then
        messages=$(mandoc -Tlint -W warning "$page" 2>&1)
    else
        messages=$(groff -ww -z -man "$page" 2>&1)
    fi
    if [ -n "$messages" ]; then
        echo "FAIL: $page:"
        echo "$messages"
        failures=$((failures + 1))
    fi
    # In the page's source a "-" of an option is written "\-".
    local option
    for option in $("$build/$program" --help | grep -o -- '--[a-z0-9-]*' | sort -u); do
        if ! grep -qF -- "${option//-/\\-}" "$page"; then
            echo "FAIL: $page does not mention $option"
            failures=$((failures + 1))
        fi
    done
    # Every variable the help names is in the page, and every one of the page's ENVIRONMENT
    # section in the help.
    local help_text variable
    help_text=$("$build/$program" --help)
    for variable in $(grep -o 'CARDSTATION_[A-Z0-9_]*' <<<"$help_text" | sort -u); do
        if ! grep -qF -- "$variable" "$page"; then
            echo "FAIL: $page does not mention $variable"
            failures=$((failures + 1))
        fi
    done
    local environment='/^\.SH ENVIRONMENT/,/^\.SH /s/^\.B \(CARDSTATION_[A-Z0-9_]*\)$/\1/p'
    for variable in $(sed -n "$environment" "$page"); do
        if ! grep -qF -- "$variable" <<<"$help_text"; then
            echo "FAIL: $program --help does not mention $variable"
            failures=$((failures + 1))
        fi
    done
}

check_page "$source/man/cardstation.1" cardstation
check_page "$source/man/cardstation-setup.8" cardstation-setup
check_page "$source/man/cardreader-sim.1" cardreader-sim
check_page "$source/man/cardstation-report.1" cardstation-report

[ "$failures" -eq 0 ] && echo "manual pages: clean"
exit $((failures > 0))
