#!/bin/bash
# A set restored onto a smaller drive (the fitted table: each filesystem
# restored into a scratch file, shrunk, checked, copied onto its new
# partition and grown to fill it) against the plain restore of the same set
# onto a drive of its own size, on rig drives (as root). The source has an
# ext4 partition with about FILL_MB in use (random bytes and text) beside a
# small EFI partition; the smaller drive is FILL_MB + 600 MiB. Both runs go
# through the clone-from-file run over a recording view
# (tests/tools/bench_fit.cpp), alternating, REPS times each. Prints the
# median times and the ratio; the extra cost should be about one more pass
# over the used data.
#
#   scripts/bench-fit.sh              FILL_MB=1500 REPS=2 by default
#   FILL_MB=1000 REPS=3 scripts/bench-fit.sh
# The build folder is build/ unless WRENBOLT_BUILD_DIR names another.
set -euo pipefail
. "$(dirname "$0")/common.sh"
REPS=${REPS:-2}
FILL_MB=${FILL_MB:-1500}
RIG="$root/tests/rig/rig"
[ "$(id -u)" = 0 ] || { echo "bench-fit: needs root (loop devices)" >&2; exit 1; }

build_wrenbolt wrenbolt_bench_fit >/dev/null
TOOL="$build/tests/tools/wrenbolt_bench_fit"

work=$(mktemp -d /tmp/wrenbolt-bench-fit.XXXXXX)
NAME="benchfit-$$"
cleanup() {
    "$RIG" down "$NAME" >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

SIZE=$((FILL_MB * 2 + 1200))
cat > "$work/src.layout" <<EOF
table gpt
sector 512
size ${SIZE}M
part 1 size=100M flags=esp name=EFI fs=fat32 label=EFI
part 2 size=rest name=data fs=ext4 label=data files=no
EOF
printf 'table empty\nsector 512\nsize %sM\n' "$SIZE" > "$work/same.layout"
printf 'table empty\nsector 512\nsize %sM\n' $((FILL_MB + 600)) > "$work/small.layout"
printf 'table gpt\nsector 512\nsize %sM\npart 1 size=rest name=backups fs=ext4 label=backups files=no\n' \
    $((FILL_MB * 2 + 2000)) > "$work/dst.layout"
mapfile -t DRV < <("$RIG" up --name "$NAME" --owner $$ "$work/src.layout" "$work/dst.layout" \
    "$work/same.layout" "$work/small.layout")
[ ${#DRV[@]} = 4 ] || { echo "bench-fit: rig up failed" >&2; exit 1; }
SRC=${DRV[0]} DST=${DRV[1]} SAME=${DRV[2]} SMALL=${DRV[3]}
eval "$("$RIG" env "$NAME")"

# FILL_MB in use: 7/11 of it random bytes, the rest text.
mkdir -p "$work/fill"
"$RIG" mount "/dev/${SRC}p2" "$work/fill"
head -c $((FILL_MB * 7 / 11))M /dev/urandom > "$work/fill/random.bin"
yes "The quick brown fox jumps over the lazy dog, 0123456789." | head -c $((FILL_MB - FILL_MB * 7 / 11))M > "$work/fill/text.txt" || true
sync
umount "$work/fill"

median() { sort -n | awk '{a[NR]=$1} END {if (NR % 2) print a[(NR+1)/2]; else printf "%.3f\n", (a[NR/2]+a[NR/2+1])/2}'; }
once() { # mode drive -> seconds
    local line
    line=$("$TOOL" "$1" "$2" "$DST" bench.backup 2>"$work/err") || { echo "bench-fit: $1 run failed" >&2; cat "$work/err" >&2; exit 1; }
    sed -E 's/^run_s=([0-9.]+).*/\1/' <<<"$line"
}

echo "backup of ${FILL_MB} MB in use: $(once backup "$SRC") s"
: > "$work/plain"; : > "$work/fit"
for i in $(seq "$REPS"); do
    once plain "$SAME" >> "$work/plain"
    once fit "$SMALL" >> "$work/fit"
done
p=$(median < "$work/plain")
f=$(median < "$work/fit")
printf '%-34s %8s\n' "run" "median_s"
printf '%-34s %8.3f\n' "plain restore, same-size drive" "$p"
printf '%-34s %8.3f\n' "fitted restore, smaller drive" "$f"
printf '%-34s %8.3f\n' "ratio fitted / plain" "$(awk -v f="$f" -v p="$p" 'BEGIN {print f / p}')"
