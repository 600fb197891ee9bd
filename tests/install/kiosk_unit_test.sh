#!/usr/bin/env bash
# The kiosk unit as systemd reads it: systemd-analyze verify of an instance, with the unit's
# program pointed at the built station. Skipped (77) where systemd-analyze is absent.
# Usage: kiosk_unit_test.sh BUILD-DIRECTORY
set -uo pipefail
build=$(cd "$1" && pwd)
if ! command -v systemd-analyze >/dev/null; then
    echo "SKIP: systemd-analyze is not installed (package systemd)"
    exit 77
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
sed "s|^ExecStart=[^ ]*|ExecStart=$build/cardstation|" "$build/cardstation@.service" \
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
