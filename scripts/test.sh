#!/bin/bash
# Installs what is missing, builds Wrenbolt with its tests and runs every
# test; the exit status is non-zero when any test fails. With CI=true a
# real-drive test that cannot run counts as a failure.
set -euo pipefail
. "$(dirname "$0")/common.sh"
install_missing packages.txt packages-test.txt
build_wrenbolt
cd "$build"
ctest --output-on-failure -j "$(nproc)"
