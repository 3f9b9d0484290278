#!/bin/sh
# Line coverage of the program (app/, display/, notify/) and of the Win32
# stand-in (tests/win32) by the native suite and the stand-in's conformance
# cases. Not part of the test command;
# it sets no threshold. Builds its own tree in build/coverage.
set -eu
cd "$(dirname "$0")/.."
./scripts/deps.sh
if ! command -v gcovr >/dev/null 2>&1; then
    if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends gcovr
fi
cmake -S . -B build/coverage -DCMAKE_CXX_FLAGS="--coverage" \
      -DCMAKE_EXE_LINKER_FLAGS="--coverage" >/dev/null
cmake --build build/coverage -j "$(nproc)" >/dev/null
find build/coverage -name '*.gcda' -delete
ctest --test-dir build/coverage -LE "e2e|bench|release|clang" -j "$(nproc)" >/dev/null
# The conformance cases against the stand-in (their Wine half is an e2e test).
(cd build/coverage/tests && ./conform_native >/dev/null)
report=$(mktemp)
trap 'rm -f "$report"' EXIT
for part in "app display notify" "tests/win32"; do
    filters=""
    for dir in $part; do filters="$filters --filter $PWD/$dir/"; done
    echo "== $part"
    # The report goes to a file of our own: gcovr replaces its output file.
    # shellcheck disable=SC2086
    gcovr --root . $filters --print-summary -o "$report" build/coverage | grep -E '^lines:'
done
