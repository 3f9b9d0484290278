#!/bin/sh
# The release step: builds orvane.exe in BUILD_DIR (default build/win) and
# makes the release files in BUILD_DIR/release (the zip, the installer and
# SHA256SUMS), printing the SHA-256 of each. Every build of the same commit
# gives the same bytes; the time is the release commit's (docs/building.md).
set -eu
cd "$(dirname "$0")/.."
BUILD=${1:-build/win}
if [ ! -f "$BUILD/CMakeCache.txt" ]; then
    cmake -S . -B "$BUILD" -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw32.cmake \
          -DCMAKE_BUILD_TYPE=MinSizeRel >/dev/null
fi
# The release is the mingw-w64 g++ build; a tree configured otherwise (the
# clang build, say) would release another program.
if ! grep -q '^CMAKE_TOOLCHAIN_FILE:[A-Z]*=\(.*/\)\?cmake/toolchain-mingw32.cmake$' "$BUILD/CMakeCache.txt"; then
    echo "release: error: $BUILD is not configured for the mingw-w64 g++ (cmake/toolchain-mingw32.cmake);" \
         "give an empty folder or one made by scripts/build.sh" >&2
    exit 1
fi
if ! out=$(cmake --build "$BUILD" -j "$(nproc)" --target release 2>&1); then
    printf '%s\n' "$out" >&2
    exit 1
fi
# Only what the release step says, not make's progress.
printf '%s\n' "$out" | grep -v -e '^\[' -e '^g\?make' -e '^Scanning' -e '^Consolidate'
