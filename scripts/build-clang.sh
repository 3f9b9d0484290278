#!/bin/sh
# Builds orvane.exe and the test helpers with clang and lld (warnings as
# errors) into BUILD_DIR (default build/win-clang), as a plain `cmake --build`
# of that tree does: the sources kept honest on a second compiler.
set -eu
cd "$(dirname "$0")/.."
BUILD=${1:-build/win-clang}
cmake -S . -B "$BUILD" -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-clang-mingw32.cmake \
      -DCMAKE_BUILD_TYPE=MinSizeRel >/dev/null
cmake --build "$BUILD" -j "$(nproc)"
