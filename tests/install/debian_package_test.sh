#!/usr/bin/env bash
# The Debian package as tools/build-deb makes it: unpacked into a scratch folder, its programs
# run, its file list, conffile, stripped programs and kiosk unit checked, lintian without error,
# the source tree left as it was, a second build (in another folder, as every build is) the same
# to the byte, and what the maintainer scripts do to the kiosk and the installation directory.
# Skipped (77) where dpkg-buildpackage or debhelper is absent.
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
# A second build, at the same time, to compare with (each build is made in a folder of its own).
"$source/tools/build-deb" "$scratch/again" >"$scratch/again.log" 2>&1 &
second_build=$!
package=$("$source/tools/build-deb" "$build/deb-test" | tail -n 1) || {
    echo "FAIL: tools/build-deb failed"
    exit 1
}
[ "$(tree_state)" = "$before" ] || fail "building the package changed the source tree"

root=$scratch/root
dpkg-deb -x "$package" "$root" || exit 1
(cd "$root" && find . -type f -o -type l | LC_ALL=C sort) >"$scratch/files"
cat >"$scratch/expected" <<'LIST'
./etc/default/cardstation
./lib/systemd/system/cardstation@.service
./lib/udev/rules.d/91-cardstation-console-font.rules
./usr/bin/cardreader-sim
./usr/bin/cardstation
./usr/bin/cardstation-report
./usr/libexec/cardstation/kiosk-check
./usr/libexec/cardstation/kiosk-console-font
./usr/libexec/cardstation/kiosk-kernel-messages
./usr/sbin/cardstation-setup
./usr/share/bash-completion/completions/cardreader-sim
./usr/share/bash-completion/completions/cardstation
./usr/share/bash-completion/completions/cardstation-report
./usr/share/bash-completion/completions/cardstation-setup
./usr/share/cardstation/INF_CART.ASC
./usr/share/doc/cardstation/changelog.gz
./usr/share/doc/cardstation/copyright
./usr/share/lintian/overrides/cardstation
./usr/share/man/man1/cardreader-sim.1.gz
./usr/share/man/man1/cardstation-report.1.gz
./usr/share/man/man1/cardstation.1.gz
./usr/share/man/man8/cardstation-setup.8.gz
LIST
diff -u "$scratch/expected" "$scratch/files" || fail "the package's files are not the expected ones"

version=$(dpkg-deb -f "$package" Version)
for program in bin/cardstation sbin/cardstation-setup bin/cardreader-sim bin/cardstation-report; do
    got=$("$root/usr/$program" --version 2>&1)
    [ "$got" = "${program#*/} ${version%%-*}" ] || fail "$program --version said \"$got\""
    readelf -S "$root/usr/$program" | grep -q '\.symtab' && fail "$program is not stripped"
done
cmp -s "$root/usr/share/cardstation/INF_CART.ASC" "$source/data/INF_CART.ASC" ||
    fail "INF_CART.ASC differs from data/INF_CART.ASC"
helper=/usr/libexec/cardstation/kiosk-console-font
[ -x "$root$helper" ] || fail "$helper is not executable"
grep -qx "ExecStartPre=+$helper %I" "$root/lib/systemd/system/cardstation@.service" ||
    fail "the kiosk unit does not set its console's font with $helper"
grep -q "RUN+=\"$helper --again\"" "$root/lib/udev/rules.d/91-cardstation-console-font.rules" ||
    fail "the udev rule does not set the kiosks' fonts again with $helper"
unit=$root/lib/systemd/system/cardstation@.service
grep -qx 'ExecStart=/usr/bin/cardstation $CARDSTATION_PORT' "$unit" ||
    fail "the kiosk unit does not start /usr/bin/cardstation on the port of its settings"
grep -qx 'EnvironmentFile=-/etc/default/cardstation' "$unit" ||
    fail "the kiosk unit does not read /etc/default/cardstation"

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
    # The kiosk's unit is confined (lintian only says so among its pedantic, experimental tags).
    lintian --pedantic --display-experimental --tags systemd-service-file-missing-hardening-features \
        "$package" 2>&1 | grep hardening && fail "lintian finds the kiosk's unit unconfined"
fi

# Two builds of the same tree give the same package.
wait "$second_build" || { cat "$scratch/again.log"; fail "the second build failed"; }
again=$(tail -n 1 "$scratch/again.log")
if [ -f "$again" ] && ! cmp -s "$package" "$again"; then
    fail "two builds of the same tree differ:"
    if command -v diffoscope >/dev/null; then
        diffoscope "$package" "$again" | head -n 60
    else
        dpkg-deb -x "$again" "$scratch/again-root"
        diff -r "$root" "$scratch/again-root" | head -n 20
    fi
fi

# The maintainer scripts, run in a mount namespace of their own where /etc is a throw-away copy
# of the host's (without the group cardstation, which the configuration makes there), systemd's
# folders and the installation directory are scratch ones, and systemctl and dpkg-statoverride
# are stand-ins that note what they are asked: nothing of the host changes. A kiosk runs on tty1
# (enabled, its console's getty@ and autovt@ masked) and one on tty3 (started by hand,
# autovt@tty3 masked).
etc_copy=$scratch/etc
cp -a /etc "$etc_copy"
sed -i '/^cardstation:/d' "$etc_copy/group" "$etc_copy/gshadow"
: >"$etc_copy/throw-away-copy"
stand_ins=$scratch/stand-ins
mkdir -p "$stand_ins"
cat >"$stand_ins/systemctl" <<'STAND_IN'
#!/bin/sh
echo "systemctl $*" >>"$NOTES"
case $1 in
is-enabled) grep -qx "$2" "$MASKED" && echo masked && exit 1; echo enabled ;;
list-units) printf '%s loaded active running Card station\n' cardstation@tty1.service \
    cardstation@tty3.service ;;
esac
exit 0
STAND_IN
cat >"$stand_ins/dpkg-statoverride" <<'STAND_IN'
#!/bin/sh
echo "dpkg-statoverride $*" >>"$NOTES"
[ "$1" = --list ] && echo "root cardstation 2770 $2"
exit 0
STAND_IN
chmod +x "$stand_ins"/*
# run_script SCRIPT ARGUMENT... [-- FILE-IN-HOME...]: the notes and the output left in
# $scratch/notes and $scratch/said.
run_script() {
    local script=$1
    shift
    : >"$scratch/notes"
    printf '%s\n' getty@tty1.service autovt@tty1.service autovt@tty3.service >"$scratch/masked"
    HOME_FILES=${HOME_FILES:-} NOTES=$scratch/notes MASKED=$scratch/masked ETC=$etc_copy \
        PATH=$stand_ins:$PATH unshare -m sh -c '
        mount --bind "$ETC" /etc && [ -e /etc/throw-away-copy ] || exit 99
        for folder in /etc/systemd/system /run /var/lib; do mount -t tmpfs scratch "$folder"; done
        mkdir -p /etc/systemd/system/getty.target.wants /run/systemd/system /var/lib/cardstation
        ln -s /lib/systemd/system/cardstation@.service \
            /etc/systemd/system/getty.target.wants/cardstation@tty1.service
        for file in $HOME_FILES; do : >"/var/lib/cardstation/$file"; done
        sh "$0" "$@"
        ls -A /var/lib | sed "s/^/left: /"
        getent group cardstation | sed "s/^/group: /"' "$scratch/control/$script" "$@" \
        >"$scratch/said" 2>&1
}
if ! unshare -m true 2>/dev/null; then
    echo "SKIP (part): the maintainer scripts need unshare -m (root, a mount namespace)"
else
    run_script prerm remove
    cat >"$scratch/expected" <<'NOTES'
systemctl list-units --all --plain --no-legend cardstation@*.service
systemctl stop cardstation@tty1.service
systemctl disable --quiet cardstation@tty1.service
systemctl is-enabled getty@tty1.service
systemctl unmask --quiet getty@tty1.service
systemctl is-enabled autovt@tty1.service
systemctl unmask --quiet autovt@tty1.service
systemctl enable --quiet getty@tty1.service
systemctl start --no-block getty@tty1.service
systemctl stop cardstation@tty3.service
systemctl disable --quiet cardstation@tty3.service
systemctl is-enabled getty@tty3.service
systemctl is-enabled autovt@tty3.service
systemctl unmask --quiet autovt@tty3.service
systemctl start --no-block getty@tty3.service
NOTES
    diff -u "$scratch/expected" "$scratch/notes" ||
        fail "the removal does not stop, disable and give back the consoles as expected"
    # An upgrade leaves the running kiosks alone: they take the new version when they next end.
    for step in "prerm upgrade 1.21" "postinst configure 1.21"; do
        # shellcheck disable=SC2086 # the script and its arguments
        run_script $step
        grep -v 'dpkg-statoverride\|daemon-reload' "$scratch/notes" | grep . &&
            fail "$step touches the kiosk"
    done
    grep -qx 'systemctl --system daemon-reload' "$scratch/notes" ||
        fail "the configuration does not reload systemd"
    gid=$(sed -n 's/^group: cardstation:[^:]*:\([0-9]*\):.*/\1/p' "$scratch/said")
    [ -n "$gid" ] && [ "$gid" -lt 1000 ] ||
        fail "the configuration made no system group cardstation: $(cat "$scratch/said")"
    run_script postrm remove
    grep -qx 'systemctl --system daemon-reload' "$scratch/notes" ||
        fail "the removal does not reload systemd"
    # A purge takes away the empty directory the package made, and keeps and names one that
    # holds the site's files.
    HOME_FILES='' run_script postrm purge
    grep -q 'left: cardstation\|kept' "$scratch/said" &&
        fail "the purge kept the empty directory: $(cat "$scratch/said")"
    HOME_FILES="CARTES.DAT MEM.DAT" run_script postrm purge
    grep -q 'left: cardstation' "$scratch/said" &&
        grep -q '/var/lib/cardstation is kept, with the site.s files: CARTES.DAT MEM.DAT' \
            "$scratch/said" || fail "the purge of a site's directory said: $(cat "$scratch/said")"
fi

[ "$failures" -eq 0 ] && echo "debian package: $package as expected"
exit $((failures > 0))
