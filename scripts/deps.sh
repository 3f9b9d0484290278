#!/bin/sh
# Installs what building and testing Orvane needs on Debian 12 or 13, if
# missing. Idempotent: packages already present are not touched. A package
# that this system's archive does not offer under its name stops it with an
# error that names the package; nothing is skipped.
set -eu

PACKAGES="cmake make g++ libgtest-dev python3 python3-pytest python3-pil python3-yaml
g++-mingw-w64-i686-win32 binutils-mingw-w64-i686 mingw-w64-i686-dev
wine wine32:i386 wine64 xvfb xdotool imagemagick x11-utils
nsis clang lld git unzip osslsigncode minisign openssl"

missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done
[ -z "$missing" ] && exit 0

echo "Installing:$missing"
if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1; then SUDO=sudo; else
        echo "error: packages missing ($missing) and not running as root" >&2
        exit 1
    fi
else
    SUDO=
fi
# 32-bit Wine needs the i386 architecture.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $SUDO dpkg --add-architecture i386
fi
if ! $SUDO apt-get update -qq; then
    echo "error: apt-get update failed: this system's package archive cannot be reached" >&2
    exit 1
fi
unavailable=""
for p in $missing; do
    candidate=$(apt-cache policy "$p" 2>/dev/null | sed -n 's/^ *Candidate: *//p')
    if [ -z "$candidate" ] || [ "$candidate" = "(none)" ]; then
        unavailable="$unavailable $p"
    fi
done
if [ -n "$unavailable" ]; then
    . /etc/os-release 2>/dev/null || true
    echo "error: not offered by this system's package archive (${PRETTY_NAME:-unknown system}):$unavailable" >&2
    echo "error: the build and the tests are checked on Debian 12 and Debian 13" >&2
    exit 1
fi
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing
