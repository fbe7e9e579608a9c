#!/bin/bash
# Installs what is missing, builds Wrenbolt and starts it from the build.
set -euo pipefail
. "$(dirname "$0")/common.sh"
install_missing
build_wrenbolt wrenbolt
exec "$build/wrenbolt"
