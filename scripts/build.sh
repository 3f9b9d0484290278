#!/bin/sh
# Builds orvane.exe (and the end-to-end probe) into build/win.
set -eu
cd "$(dirname "$0")/.."
cmake -S . -B build/win -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw32.cmake \
      -DCMAKE_BUILD_TYPE=MinSizeRel >/dev/null
cmake --build build/win -j "$(nproc)"
# The release package: build/win/orvane-<version>-win32.zip
(cd build/win && cpack -G ZIP >/dev/null)
