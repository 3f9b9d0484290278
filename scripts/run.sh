#!/bin/sh
# Builds orvane.exe and runs it under Wine: on $DISPLAY when there is one,
# otherwise on a virtual display, where it saves a screenshot and stops.
set -eu
cd "$(dirname "$0")/.."
ROOT=$PWD
./scripts/deps.sh
./scripts/build.sh

export WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Debian 13's Wine aborts when TMPDIR is set (it frees the environment's own
# string); its server directory then goes under /tmp, as it does without.
unset TMPDIR
export WINEPREFIX="${ORVANE_WINEPREFIX:-${XDG_DATA_HOME:-$HOME/.local/share}/orvane/wine}"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "Creating a Wine prefix in $WINEPREFIX (once)..."
    mkdir -p "$WINEPREFIX"
    wineboot -i >/dev/null 2>&1
    # Unmanaged by the X window manager: exact placement, no stalls on hide.
    wine reg add 'HKCU\Software\Wine\AppDefaults\orvane.exe\X11 Driver' \
        /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
    wineserver -w
fi

if [ -n "${DISPLAY:-}" ]; then
    exec wine "$ROOT/build/win/orvane.exe"
fi

# No display: a virtual one, a screenshot, then stop.
SHOT="$ROOT/build/orvane-screenshot.png"
N=99
while [ -e "/tmp/.X11-unix/X$N" ] || [ -e "/tmp/.X$N-lock" ]; do N=$((N + 1)); done
# -noreset: a reset (when xdpyinfo leaves) drops the connection Wine opens meanwhile.
Xvfb ":$N" -screen 0 1920x1080x24 -nolisten tcp -noreset >/dev/null 2>&1 &
XVFB=$!
trap 'wineserver -k 2>/dev/null || true; kill $XVFB 2>/dev/null || true' EXIT
export DISPLAY=":$N"
i=0
until xdpyinfo >/dev/null 2>&1; do
    i=$((i + 1)); [ $i -gt 100 ] && { echo "error: Xvfb did not start" >&2; exit 1; }
    sleep 0.1
done
wine "$ROOT/build/win/orvane.exe" &
if ! timeout 30 xdotool search --sync --onlyvisible --class orvane.exe >/dev/null; then
    echo "error: the Orvane window did not appear" >&2
    exit 1
fi
sleep 1
/usr/bin/import -window root "$SHOT"
echo "No DISPLAY: Orvane ran on a virtual display; screenshot saved to $SHOT"
