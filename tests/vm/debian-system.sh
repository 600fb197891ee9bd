# What the tests that boot Debian PCs in QEMU share (sourced by tests/vm/boot-*): the skip, and
# the Debian bookworm system their images are made from, downloaded once and kept under the
# build directory. Set cannot_run_what first ("the kiosk cannot be booted here").

cannot_run() {
    echo "SKIP: $cannot_run_what: $*"
    [ "${CARDSTATION_REQUIRE_VM:-}" = 1 ] && echo "FAIL: CARDSTATION_REQUIRE_VM=1" && exit 1
    exit 77
}
step() { echo "== $*"; }

# debian_base WORK: sets base to the path of a tar of a minimal Debian bookworm system with what
# the kiosk needs. Its name changes with what it holds.
debian_base() {
    local work=$1
    local packages=systemd-sysv,udev,dbus,linux-image-amd64,console-setup,kbd,locales,libncursesw6,libstdc++6
    local locales="fr_FR.UTF-8 UTF-8"
    base=$work/base-$(echo "bookworm $packages $locales" | sha256sum | cut -c1-12).tar
    mkdir -p "$work"
    if [ ! -f "$base" ]; then
        step "downloading and unpacking a Debian bookworm system (once)"
        getent ahosts deb.debian.org >/dev/null || cannot_run "deb.debian.org cannot be reached"
        rm -rf "$work"/base-*.tar "$base.part"
        mmdebstrap --quiet --format=tar --variant=minbase --include="$packages" \
            --customize-hook="echo '$locales' >\"\$1/etc/locale.gen\" && chroot \"\$1\" locale-gen" \
            bookworm "$base.part" http://deb.debian.org/debian ||
            { rm -f "$base.part" && echo "FAIL: mmdebstrap could not make the image" && exit 1; }
        mv "$base.part" "$base"
    fi
}

# debian_with WORK PACKAGE...: sets system to the path of a tar of the base system with these
# packages too, made from the base once: only they are downloaded.
debian_with() {
    local work=$1
    shift
    debian_base "$work"
    system=${base%.tar}-with-$(echo "$*" | sha256sum | cut -c1-12).tar
    if [ ! -f "$system" ]; then
        step "adding $* to the Debian system (once)"
        getent ahosts deb.debian.org >/dev/null || cannot_run "deb.debian.org cannot be reached"
        local root=$work/with-root
        rm -rf "$root" "$system.part" && mkdir "$root"
        tar -C "$root" -xf "$base"
        mv "$root/etc/resolv.conf" "$root/etc/resolv.conf.base"
        cp /etc/resolv.conf "$root/etc/resolv.conf"
        # Nothing starts in the image while it is made.
        printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
        chmod 0755 "$root/usr/sbin/policy-rc.d"
        mount -t proc proc "$root/proc"
        chroot "$root" sh -c "apt-get -qq update && DEBIAN_FRONTEND=noninteractive \
            apt-get -qq install --no-install-recommends $* && apt-get clean" >"$work/with.log" 2>&1 ||
            { umount "$root/proc" && rm -rf "$root" && cat "$work/with.log" &&
                echo "FAIL: apt-get could not add $*" && exit 1; }
        umount "$root/proc"
        rm -rf "$root/usr/sbin/policy-rc.d" "$root"/var/lib/apt/lists/*.*
        mv "$root/etc/resolv.conf.base" "$root/etc/resolv.conf"
        tar -C "$root" -cf "$system.part" . && mv "$system.part" "$system"
        rm -rf "$root"
    fi
}
