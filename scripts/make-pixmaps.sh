#!/bin/bash
# Renders the interface pictures from their SVG sources in data/pixmaps/src
# into data/pixmaps/*.png, each at the size its source declares. The PNGs are
# kept in the tree, so building needs no SVG renderer; run this after
# changing a source (needs rsvg-convert, Debian package librsvg2-bin).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
src=$root/data/pixmaps/src
out=$root/data/pixmaps
command -v rsvg-convert >/dev/null || { echo "rsvg-convert is missing (apt-get install librsvg2-bin)" >&2; exit 1; }
for svg in "$src"/*.svg; do
    name=$(basename "$svg" .svg)
    rsvg-convert --format=png --output="$out/$name.png" "$svg"
    echo "$name.png"
done
