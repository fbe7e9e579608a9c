#!/bin/bash
# Builds the screenshot tool and saves pictures of the windows into
# screenshots/ (not kept in git), without a display.
#   scripts/screenshots.sh [shot-name...]     (default: every shot)
# The build folder is build/ unless WRENBOLT_BUILD_DIR names another.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${WRENBOLT_BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" >/dev/null
make -C "$build" -j"$(nproc)" wrenbolt_screens >/dev/null
mkdir -p "$root/screenshots"
# The folder keeps itself out of git.
[ -f "$root/screenshots/.gitignore" ] || echo "*" > "$root/screenshots/.gitignore"
QT_QPA_PLATFORM=offscreen "$build/tests/tools/wrenbolt_screens" "$root/screenshots" "$@"
