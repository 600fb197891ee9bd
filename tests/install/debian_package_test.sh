#!/usr/bin/env bash
# The Debian package as tools/build-deb makes it: unpacked into a scratch folder, its programs
# run, its file list, conffile, stripped programs and kiosk unit checked, lintian without error,
# and the source tree left as it was. Skipped (77) where dpkg-buildpackage or debhelper is absent.
# Usage: debian_package_test.sh SOURCE-DIRECTORY BUILD-DIRECTORY
set -uo pipefail
source=$1 build=$2
for tool in dpkg-buildpackage dh; do
    if ! command -v "$tool" >/dev/null; then
        echo "SKIP: $tool is not installed (packages dpkg-dev, debhelper)"
        exit 77
    fi
done
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

tree_state() { git -C "$source" status --porcelain --ignored=no 2>/dev/null; }
before=$(tree_state)
package=$("$source/tools/build-deb" "$build/deb-test" | tail -n 1) || {
    echo "FAIL: tools/build-deb failed"
    exit 1
}
[ "$(tree_state)" = "$before" ] || fail "building the package changed the source tree"

root=$scratch/root
dpkg-deb -x "$package" "$root" || exit 1
(cd "$root" && find . -type f -o -type l | sort) >"$scratch/files"
cat >"$scratch/expected" <<'LIST'
./etc/default/cardstation
./lib/systemd/system/cardstation@.service
./lib/udev/rules.d/91-cardstation-console-font.rules
./usr/bin/cardreader-sim
./usr/bin/cardstation
./usr/bin/cardstation-setup
./usr/libexec/cardstation/kiosk-console-font
./usr/share/cardstation/INF_CART.ASC
./usr/share/doc/cardstation/changelog.gz
./usr/share/doc/cardstation/copyright
./usr/share/man/man1/cardreader-sim.1.gz
./usr/share/man/man1/cardstation.1.gz
./usr/share/man/man8/cardstation-setup.8.gz
LIST
diff -u "$scratch/expected" "$scratch/files" || fail "the package's files are not the expected ones"

version=$(dpkg-deb -f "$package" Version)
for program in cardstation cardstation-setup cardreader-sim; do
    got=$("$root/usr/bin/$program" --version 2>&1)
    [ "$got" = "$program ${version%%-*}" ] || fail "$program --version said \"$got\""
    readelf -S "$root/usr/bin/$program" | grep -q '\.symtab' && fail "$program is not stripped"
done
cmp -s "$root/usr/share/cardstation/INF_CART.ASC" "$source/data/INF_CART.ASC" ||
    fail "INF_CART.ASC differs from data/INF_CART.ASC"
grep -qx 'ExecStart=/usr/bin/cardstation' "$root/lib/systemd/system/cardstation@.service" ||
    fail "the kiosk unit does not start /usr/bin/cardstation"
helper=/usr/libexec/cardstation/kiosk-console-font
[ -x "$root$helper" ] || fail "$helper is not executable"
grep -qx "ExecStartPre=+$helper %I" "$root/lib/systemd/system/cardstation@.service" ||
    fail "the kiosk unit does not set its console's font with $helper"
grep -q "RUN+=\"$helper --again\"" "$root/lib/udev/rules.d/91-cardstation-console-font.rules" ||
    fail "the udev rule does not set the kiosks' fonts again with $helper"

dpkg-deb -e "$package" "$scratch/control"
[ "$(cat "$scratch/control/conffiles")" = /etc/default/cardstation ] ||
    fail "the conffiles are: $(cat "$scratch/control/conffiles")"
# The kiosk is installed, never enabled or started by the package.
grep -l 'deb-systemd-helper enable\|deb-systemd-invoke start' "$scratch"/control/* &&
    fail "a maintainer script enables or starts the kiosk"

if command -v lintian >/dev/null; then
    lintian "$package" >"$scratch/lintian" 2>&1
    grep -v '^running with root' "$scratch/lintian"
    grep -q '^E:' "$scratch/lintian" && fail "lintian found errors"
fi

[ "$failures" -eq 0 ] && echo "debian package: $package as expected"
exit $((failures > 0))
