#!/bin/bash
# Compressed backups with pigz and with zstd, on rig drives (as root): a
# partition with about 1.1 GB in use (700 MB of random bytes, 400 MB of
# text) is backed up through the backup run (offscreen, by
# tests/tools/bench_backup.cpp) with each compressor, and uncompressed for
# the pace of partclone alone, on 2 cores and on all cores, alternating,
# REPS times each. Prints the median run time and image size of each, and
# zstd's time and size against pigz's.
#
#   scripts/bench-zstd.sh            REPS=3 by default
# The build folder is build/ unless WRENBOLT_BUILD_DIR names another.
set -euo pipefail
. "$(dirname "$0")/common.sh"
REPS=${REPS:-3}
RIG="$root/tests/rig/rig"
[ "$(id -u)" = 0 ] || { echo "bench-zstd: needs root (loop devices)" >&2; exit 1; }
build_wrenbolt wrenbolt_bench_backup >/dev/null
TOOL="$build/tests/tools/wrenbolt_bench_backup"

work=$(mktemp -d /tmp/wrenbolt-zstd.XXXXXX)
NAME="zstd-$$"
cleanup() {
    mountpoint -q "$work/dest" 2>/dev/null && umount -l "$work/dest"
    "$RIG" down "$NAME" >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

cat > "$work/src.layout" <<'L'
table gpt
sector 512
size 1400M
part 1 size=rest name=data fs=ext4 label=data files=no
L
cat > "$work/dst.layout" <<'L'
table gpt
sector 512
size 3G
part 1 size=rest name=backups fs=ext4 label=backups files=no
L
mapfile -t DRV < <("$RIG" up --name "$NAME" --owner $$ "$work/src.layout" "$work/dst.layout")
[ ${#DRV[@]} = 2 ] || { echo "bench-zstd: rig up failed" >&2; exit 1; }
SRC=${DRV[0]} DST=${DRV[1]}
eval "$("$RIG" env "$NAME")"

mkdir -p "$work/fill" "$work/dest"
"$RIG" mount "/dev/${SRC}p1" "$work/fill"
head -c 700M /dev/urandom > "$work/fill/random.bin"
yes "The quick brown fox jumps over the lazy dog, 0123456789." | head -c 400M > "$work/fill/text.txt" || true
sync
umount "$work/fill"

median() { sort -n | awk '{a[NR]=$1} END {if (NR % 2) print a[(NR+1)/2]; else printf "%.3f\n", (a[NR/2]+a[NR/2+1])/2}'; }

run_once() { # compressor (gzip, zstd, none) cores -> "seconds bytes"
    local pin=() line secs bytes mode=comp
    [ "$2" = 2 ] && pin=(taskset -c 0,1)
    [ "$1" = none ] && mode=none
    line=$(WRENBOLT_COMPRESSOR=$1 "${pin[@]}" "$TOOL" "$SRC" "$DST" $mode bench.backup "$work/cmds" 2>"$work/tool.err" | grep '^run_s=')
    case "$line" in *'status="Backup complete"'*) ;; *) echo "bench-zstd: run not complete: $line" >&2; cat "$work/tool.err" >&2 ;; esac
    secs=$(sed -E 's/run_s=([0-9.]+).*/\1/' <<<"$line")
    "$RIG" mount "/dev/${DST}p1" "$work/dest"
    bytes=$(cat "$work/dest"/bench.*.img* | wc -c)
    rm -f "$work/dest"/bench.*
    umount "$work/dest"
    echo "$secs $bytes"
}

# One run first, not counted (cold caches).
run_once gzip all > /dev/null
for ((i = 0; i < REPS; i++)); do
    for cores in 2 all; do
        for c in gzip zstd none; do
            read -r s b < <(run_once "$c" "$cores")
            echo "$s" >> "$work/t-$c-$cores"
            echo "$b" >> "$work/b-$c-$cores"
        done
    done
done

printf '%-6s %-5s %9s %14s\n' cores comp run_s image_bytes
for cores in 2 all; do
    for c in gzip zstd none; do
        printf '%-6s %-5s %9s %14s\n' "$cores" "$c" "$(median < "$work/t-$c-$cores")" "$(median < "$work/b-$c-$cores")"
    done
    tg=$(median < "$work/t-gzip-$cores") tz=$(median < "$work/t-zstd-$cores")
    bg=$(median < "$work/b-gzip-$cores") bz=$(median < "$work/b-zstd-$cores")
    awk -v tg="$tg" -v tz="$tz" -v bg="$bg" -v bz="$bz" -v c="$cores" \
        'BEGIN {printf "%-6s zstd/pigz: time %.2f, size %.3f\n", c, tz / tg, bz / bg}'
done
echo "(medians of $REPS alternating runs; the source holds 700 MB of random bytes and 400 MB of text; $(nproc) cores in all)"
