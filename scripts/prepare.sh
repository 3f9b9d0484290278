#!/bin/sh
# What every test run needs first: the missing packages, build/win (the
# program, the test helpers and the release files) and build/native (the
# native tests and conform_native).
set -eu
cd "$(dirname "$0")/.."
./scripts/deps.sh
./scripts/build.sh
cmake -S . -B build/native -DORVANE_WIN_DIR="$PWD/build/win" >/dev/null
cmake --build build/native -j "$(nproc)"
