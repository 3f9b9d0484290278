#!/bin/sh
# Line coverage of the program (app/, display/, notify/) and of the Win32
# stand-in (tests/win32) by the native suite and the stand-in's conformance
# cases. Not part of the test command; it sets no threshold. Builds its own
# tree in build/coverage.
#     scripts/coverage.sh
#     scripts/coverage.sh --check-paths BUILD   # only: is all it runs in BUILD?
set -eu
cd "$(dirname "$0")/.."
# The conformance cases against the stand-in (their Wine half is an e2e test).
CONFORM=tests/e2e/conform/conform_native

# What the report runs must be where this script looks for it in a built
# native tree; the test suite checks that on its own tree.
check_paths() {
    if [ ! -x "$1/$CONFORM" ]; then
        echo "error: no $CONFORM in $1" >&2
        return 1
    fi
    if ! ctest --test-dir "$1" -N -LE "e2e|bench|release|clang" | grep -q "Test *#"; then
        echo "error: ctest finds no native test in $1" >&2
        return 1
    fi
}

if [ "${1:-}" = "--check-paths" ]; then
    check_paths "$2"
    exit
fi

./scripts/deps.sh
if ! command -v gcovr >/dev/null 2>&1; then
    if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends gcovr
fi
cmake -S . -B build/coverage -DCMAKE_CXX_FLAGS="--coverage" \
      -DCMAKE_EXE_LINKER_FLAGS="--coverage" >/dev/null
cmake --build build/coverage -j "$(nproc)" >/dev/null
check_paths build/coverage
find build/coverage -name '*.gcda' -delete
ctest --test-dir build/coverage -LE "e2e|bench|release|clang|coverage" -j "$(nproc)" >/dev/null
"build/coverage/$CONFORM" >/dev/null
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
