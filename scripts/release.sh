#!/bin/sh
# The release step: builds orvane.exe in BUILD_DIR (default build/win) and
# makes the release files in BUILD_DIR/release (the zip, the installer and
# SHA256SUMS), printing the SHA-256 of each. Every build of the same commit
# gives the same bytes; SOURCE_DATE_EPOCH defaults to the commit's time.
set -eu
cd "$(dirname "$0")/.."
BUILD=${1:-build/win}
if [ ! -f "$BUILD/CMakeCache.txt" ]; then
    cmake -S . -B "$BUILD" -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw32.cmake \
          -DCMAKE_BUILD_TYPE=MinSizeRel >/dev/null
fi
if ! out=$(cmake --build "$BUILD" -j "$(nproc)" --target release 2>&1); then
    printf '%s\n' "$out" >&2
    exit 1
fi
# Only what the release step says, not make's progress.
printf '%s\n' "$out" | grep -v -e '^\[' -e '^g\?make' -e '^Scanning' -e '^Consolidate'
