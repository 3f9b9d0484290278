#!/bin/sh
# Builds orvane.exe (and the end-to-end probe) into build/win, and the
# release files into build/win/release.
set -eu
cd "$(dirname "$0")/.."
cmake -S . -B build/win -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw32.cmake \
      -DCMAKE_BUILD_TYPE=MinSizeRel >/dev/null
cmake --build build/win -j "$(nproc)"
./scripts/release.sh build/win
