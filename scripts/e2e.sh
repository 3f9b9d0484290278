#!/bin/sh
# The end-to-end suite on Wine, from a clean clone too: installs what is
# missing, builds what it needs (build/win with its release files, and
# build/native for conform_native),
# then runs the e2e tests, passing its arguments to ctest:
#   ./scripts/e2e.sh                 every e2e test (the clang start-up test
#                                    builds build/native/win-clang first)
#   ./scripts/e2e.sh -E clang        without the clang build
#   ./scripts/e2e.sh -R test_drag    one module (and the prefix it needs)
set -eu
cd "$(dirname "$0")/.."
./scripts/prepare.sh
exec ctest --test-dir build/native --output-on-failure -L e2e "$@"
