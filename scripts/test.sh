#!/bin/sh
# Installs what is missing, builds both builds and runs every test: the native
# tests against the Win32 stand-in and the end-to-end suite on Wine.
set -eu
cd "$(dirname "$0")/.."
./scripts/deps.sh
./scripts/build.sh
cmake -S . -B build/native -DORVANE_WIN_DIR="$PWD/build/win" >/dev/null
cmake --build build/native -j "$(nproc)"
ctest --test-dir build/native --output-on-failure -j "$(nproc)" "$@"
