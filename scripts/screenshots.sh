#!/bin/bash
# Builds the screenshot tool and saves pictures of the windows into
# screenshots/ (not kept in git), without a display: at the default scale,
# and at a scale factor of 2 in screenshots/scale2/.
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
# On a desktop screen; then at a scale factor of 2 on a 1600 x 1000 screen
# (800 x 500 to the program), into screenshots/scale2/.
screens="$root/tests/fixtures/screens"
QT_QPA_PLATFORM="offscreen:configfile=$screens/desktop.json" \
    "$build/tests/tools/wrenbolt_screens" "$root/screenshots" "$@"
QT_QPA_PLATFORM="offscreen:configfile=$screens/laptop-1600x1000.json" QT_SCALE_FACTOR=2 \
    "$build/tests/tools/wrenbolt_screens" "$root/screenshots/scale2" "$@"
