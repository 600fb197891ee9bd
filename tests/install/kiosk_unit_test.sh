#!/usr/bin/env bash
# The kiosk as the build installs it: the unit, its settings file and its check where the unit
# looks for them; the check's verdict on the port setting; and systemd-analyze verify of an
# instance (skipped, status 77, where systemd-analyze is absent).
# Usage: kiosk_unit_test.sh BUILD-DIRECTORY
set -uo pipefail
build=$(cd "$1" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# Installed with the build's own prefix, every path the unit names is one the installation holds.
root=$scratch/root
DESTDIR=$root cmake --install "$build" >"$scratch/install.log" 2>&1 || {
    cat "$scratch/install.log"
    fail "cmake --install failed"
}
unit=$(find "$root" -name 'cardstation@.service')
[ -n "$unit" ] || fail "no cardstation@.service installed"
for setting in EnvironmentFile=- ExecCondition= ExecStartPre=+ ExecStart= ExecStopPost=+; do
    paths=$(sed -n "s|^$setting\\([^ ]*\\).*|\\1|p" "$unit")
    [ -n "$paths" ] || fail "no $setting in the unit"
    for path in $paths; do
        [ -f "$root$path" ] || fail "$setting$path: not installed there"
    done
done

# The check lets the station start on COM1, COM2 or the default, and refuses anything else,
# with the setting named.
check=$build/kiosk-check
for port in unset "" 1 2; do
    if [ "$port" = unset ]; then
        env -u CARDSTATION_PORT "$check" cardstation@tty1.service 2>"$scratch/err"
    else
        CARDSTATION_PORT=$port "$check" cardstation@tty1.service 2>"$scratch/err"
    fi || fail "kiosk-check refused CARDSTATION_PORT=$port: $(cat "$scratch/err")"
done
for port in COM1 3 "1 2"; do
    CARDSTATION_PORT=$port "$check" cardstation@tty1.service 2>"$scratch/err"
    status=$?
    [ "$status" -eq 1 ] && grep -q "CARDSTATION_PORT=$port in .*systemctl restart cardstation@tty1" \
        "$scratch/err" || fail "kiosk-check gave $status for CARDSTATION_PORT=$port: $(cat "$scratch/err")"
done

if ! command -v systemd-analyze >/dev/null; then
    echo "SKIP: systemd-analyze is not installed (package systemd)"
    exit $((failures > 0 ? 1 : 77))
fi
sed -e "s|^ExecStart=[^ ]*|ExecStart=$build/cardstation|" \
    -e "s|^ExecCondition=[^ ]*|ExecCondition=$check|" \
    -e "s|^ExecStartPre=+|ExecStartPre=+$root|" -e "s|^ExecStopPost=+|ExecStopPost=+$root|" \
    "$build/cardstation@.service" >"$scratch/cardstation@.service"
# Any message, even a warning about an unknown setting, fails the test. The manual page it names
# is not installed here.
messages=$(systemd-analyze verify --man=no "$scratch/cardstation@tty1.service" 2>&1)
status=$?
if [ "$status" -ne 0 ] || [ -n "$messages" ]; then
    fail "systemd-analyze verify (status $status):"
    echo "$messages"
fi
# The unit's confinement as systemd-analyze security rates it (10 is a service unconfined): at
# most the figure it reached, which a change may lower, never raise (tests/vm/kiosk_vm.py looks
# at a running kiosk's).
exposure_limit=0.4
report=$(systemd-analyze security --offline=true --no-pager "$scratch/cardstation@tty1.service" 2>&1)
exposure=$(echo "$report" | sed -n 's/^.*Overall exposure level for [^:]*: \([0-9.]*\) .*$/\1/p')
if ! awk -v exposure="$exposure" -v limit="$exposure_limit" \
    'BEGIN { exit !(exposure != "" && exposure + 0 <= limit + 0) }'; then
    fail "systemd-analyze security rates the kiosk's exposure ${exposure:-?}, above $exposure_limit:"
    echo "$report" | grep -v '✓'
fi
[ "$failures" -eq 0 ] && echo "kiosk unit: installed, verified and confined (exposure $exposure)"
exit $((failures > 0))
