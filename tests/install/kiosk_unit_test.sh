#!/usr/bin/env bash
# The kiosk unit as systemd reads it: systemd-analyze verify of an instance, with the unit's
# programs pointed at the built station and the source's console font helper. Skipped (77) where
# systemd-analyze is absent.
# Usage: kiosk_unit_test.sh BUILD-DIRECTORY SOURCE-DIRECTORY
set -uo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
if ! command -v systemd-analyze >/dev/null; then
    echo "SKIP: systemd-analyze is not installed (package systemd)"
    exit 77
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
sed -e "s|^ExecStart=[^ ]*|ExecStart=$build/cardstation|" \
    -e "s|^ExecStartPre=+[^ ]*/kiosk-console-font|ExecStartPre=+$source/kiosk/kiosk-console-font|" \
    "$build/cardstation@.service" \
    >"$scratch/cardstation@.service"
# Any message, even a warning about an unknown setting, fails the test. The manual page it names
# is not installed here.
messages=$(systemd-analyze verify --man=no "$scratch/cardstation@tty1.service" 2>&1)
status=$?
if [ "$status" -ne 0 ] || [ -n "$messages" ]; then
    echo "FAIL: systemd-analyze verify (status $status):"
    echo "$messages"
    exit 1
fi
echo "kiosk unit: verified"
