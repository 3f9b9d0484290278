#!/bin/sh
# Installs what is missing, builds both builds and runs every test: the native
# tests against the Win32 stand-in, then the end-to-end suite on Wine (after,
# so that its timing is not squeezed by the native tests).
set -eu
cd "$(dirname "$0")/.."
./scripts/prepare.sh
status=0
ctest --test-dir build/native --output-on-failure -j "$(nproc)" -LE "e2e|bench" "$@" || status=1
# The same script as tests/e2e/README.md's recipe (its builds are done by now).
./scripts/e2e.sh "$@" || status=1
exit $status
