#!/bin/sh
# Runs the README's test command once more inside a brand-new Debian 13
# (trixie) chroot: a minimal system made by debootstrap from Debian's archive,
# holding a clone of this repository's current commit and nothing else.
#
# The pristine chroot is kept as a tarball in $ORVANE_CHROOT_CACHE (default
# /var/cache/orvane-ci) between runs on one machine; delete it, or set
# ORVANE_CHROOT_FRESH=1, to make a new one. Each run unpacks its own copy and
# removes it afterwards. ORVANE_DEBIAN_MIRROR names another mirror of Debian's
# archive for debootstrap (its default otherwise). Needs root.
set -eu
cd "$(dirname "$0")/.."
ROOT=$PWD
SUITE=trixie
CACHE_DIR=${ORVANE_CHROOT_CACHE:-/var/cache/orvane-ci}
TARBALL=$CACHE_DIR/debian13-$SUITE-minbase-$(dpkg --print-architecture).tar

die() { echo "test-debian13: error: $*" >&2; exit 1; }

[ "$(id -u)" -eq 0 ] || die "needs root (debootstrap and chroot)"
need=""
command -v debootstrap >/dev/null 2>&1 || need="$need debootstrap"
command -v git >/dev/null 2>&1 || need="$need git"
if [ -n "$need" ]; then
    echo "test-debian13: installing$need"
    apt-get update -qq || die "apt-get update failed: Debian's archive cannot be reached"
    # shellcheck disable=SC2086
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $need \
        >/dev/null || die "could not install$need"
fi

# The pristine system, once per machine.
if [ "${ORVANE_CHROOT_FRESH:-0}" = 1 ] || [ ! -s "$TARBALL" ]; then
    mkdir -p "$CACHE_DIR"
    fresh=$(mktemp -d "$CACHE_DIR/make.XXXXXX")
    echo "test-debian13: debootstrap --variant=minbase $SUITE (about two minutes)"
    # shellcheck disable=SC2086
    if ! debootstrap --variant=minbase "$SUITE" "$fresh/root" ${ORVANE_DEBIAN_MIRROR:-} \
        >"$fresh/debootstrap.log" 2>&1; then
        tail -n 20 "$fresh/debootstrap.log" >&2
        if grep -qiE "failed getting release file|couldn't download|could not resolve|connection|temporary failure" \
            "$fresh/debootstrap.log"; then
            rm -rf "$fresh"
            die "debootstrap could not reach Debian's archive (see above)"
        fi
        rm -rf "$fresh"
        die "debootstrap of Debian 13 ($SUITE) failed (see above)"
    fi
    tar -C "$fresh/root" -cf "$fresh/root.tar" .
    mv "$fresh/root.tar" "$TARBALL"
    rm -rf "$fresh"
fi

# A copy of its own for this run.
CHROOT=$(mktemp -d /var/tmp/orvane-debian13.XXXXXX)
cleanup() {
    for m in dev/shm dev/pts sys proc; do
        if mountpoint -q "$CHROOT/$m" 2>/dev/null; then
            umount "$CHROOT/$m" 2>/dev/null || umount -l "$CHROOT/$m"
        fi
    done
    # Never remove a tree that still has something mounted in it.
    if grep -q " $CHROOT/" /proc/mounts; then
        echo "test-debian13: left $CHROOT in place: still mounted" >&2
    else
        rm -rf "$CHROOT"
    fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM
tar -C "$CHROOT" -xf "$TARBALL"
mount -t proc proc "$CHROOT/proc"
mount -t sysfs sysfs "$CHROOT/sys"
mount -t devpts -o newinstance,ptmxmode=0666 devpts "$CHROOT/dev/pts"
mount -t tmpfs -o mode=1777 tmpfs "$CHROOT/dev/shm"
cp /etc/resolv.conf "$CHROOT/etc/resolv.conf" 2>/dev/null || true

# The commit under test, as a clone (uncommitted changes are not in it).
git clone -q --no-hardlinks "$ROOT" "$CHROOT/root/orvane"
echo "test-debian13: testing commit $(git -C "$ROOT" rev-parse --short HEAD) in $CHROOT"

status=0
chroot "$CHROOT" /usr/bin/env -i HOME=/root LANG=C.UTF-8 CI="${CI:-}" \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    /bin/sh -c 'cd /root/orvane && ./scripts/test.sh' || status=$?
if [ $status -ne 0 ]; then
    # Keep the failure diagnostics of the end-to-end suite outside the chroot.
    failures=$CHROOT/root/orvane/build/native/tests/e2e/failures
    if [ -d "$failures" ]; then
        rm -rf "$ROOT/build/debian13-failures"
        mkdir -p "$ROOT/build"
        cp -r "$failures" "$ROOT/build/debian13-failures"
        echo "test-debian13: failure diagnostics copied to build/debian13-failures" >&2
    fi
fi
exit $status
