#!/bin/bash
# Backup run against the bare command lines, on rig drives (as root):
# a drive with about 1.1 GB in use (ext4 with random and text data, and a
# small fat32) is backed up through the backup run (offscreen, as the GUI
# does, by tests/tools/bench_backup.cpp), and the same dd, sfdisk and
# partclone lines are run bare in a shell, alternating, REPS times for each
# backup file option. Prints the median times, the ratio run / bare, the
# CPU time of the Wrenbolt process itself and how often it repainted.
#
#   scripts/bench-backup.sh            REPS=3 by default
# The build folder is build/ unless WRENBOLT_BUILD_DIR names another.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${WRENBOLT_BUILD_DIR:-$root/build}
REPS=${REPS:-3}
RIG="$root/tests/rig/rig"
[ "$(id -u)" = 0 ] || { echo "bench-backup: needs root (loop devices)" >&2; exit 1; }

cmake -S "$root" -B "$build" >/dev/null
make -C "$build" -j"$(nproc)" wrenbolt_bench_backup >/dev/null
TOOL="$build/tests/tools/wrenbolt_bench_backup"

work=$(mktemp -d /tmp/wrenbolt-bench.XXXXXX)
NAME="bench-$$"
cleanup() {
    mountpoint -q "$work/dest" 2>/dev/null && umount -l "$work/dest"
    "$RIG" down "$NAME" >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

cat > "$work/src.layout" <<'EOF'
table gpt
sector 512
size 1800M
part 1 size=100M flags=esp name=EFI fs=fat32 label=EFI
part 2 size=rest name=data fs=ext4 label=data files=no
EOF
cat > "$work/dst.layout" <<'EOF'
table gpt
sector 512
size 6G
part 1 size=rest name=backups fs=ext4 label=backups files=no
EOF
mapfile -t DRV < <("$RIG" up --name "$NAME" --owner $$ "$work/src.layout" "$work/dst.layout")
[ ${#DRV[@]} = 2 ] || { echo "bench-backup: rig up failed" >&2; exit 1; }
SRC=${DRV[0]} DST=${DRV[1]}
eval "$("$RIG" env "$NAME")"

# About 1.1 GB in use: 700 MB of random bytes and 400 MB of text.
mkdir -p "$work/fill" "$work/dest"
"$RIG" mount "/dev/${SRC}p2" "$work/fill"
head -c 700M /dev/urandom > "$work/fill/random.bin"
yes "The quick brown fox jumps over the lazy dog, 0123456789." | head -c 400M > "$work/fill/text.txt" || true
sync
umount "$work/fill"

median() { sort -n | awk '{a[NR]=$1} END {if (NR % 2) print a[(NR+1)/2]; else printf "%.3f\n", (a[NR/2]+a[NR/2+1])/2}'; }

# The bare lines, in a shell, on the destination mounted where the run had it.
bare() { # commandfile mountpoint -> seconds
    local cmds=$1 mp=$2 t0 t1
    mkdir -p "$mp"
    mount "/dev/${DST}p1" "$mp"
    t0=$(date +%s.%N)
    while IFS= read -r line; do
        bash -c "$line" >/dev/null 2>"$work/bare.err" </dev/null \
            || { echo "bench-backup: bare line failed: $line" >&2; tail -3 "$work/bare.err" >&2; }
    done < "$cmds"
    t1=$(date +%s.%N)
    rm -f "$mp"/bench.* 
    umount "$mp"
    rmdir "$mp" 2>/dev/null || true
    awk -v a="$t0" -v b="$t1" 'BEGIN {printf "%.3f\n", b - a}'
}

clear_set() { # removes the run's set from the destination
    "$RIG" mount "/dev/${DST}p1" "$work/dest"
    rm -f "$work/dest"/bench.*
    umount "$work/dest"
}

run_once() { # mode -> "run_s cpu_s paints gap"
    local line
    line=$("$TOOL" "$SRC" "$DST" "$1" bench.backup "$work/cmds-$1" 2>"$work/tool-$1.err" | grep '^run_s=')
    echo "$line" >> "$work/runs.txt"
    case "$line" in *'status="Backup complete"'*) ;; *) echo "bench-backup: run not complete: $line" >&2; cat "$work/tool-$1.err" >&2 ;; esac
    MOUNT=$(sed 's/.* mount=//' <<<"$line")
    clear_set
    sed -E 's/run_s=([0-9.]+) cpu_s=([0-9.]+) paints=([0-9]+) max_paint_gap_s=([0-9.]+).*/\1 \2 \3 \4/' <<<"$line"
}

printf '%-6s %10s %10s %8s %10s %8s %10s\n' mode run_s bare_s ratio cpu_s paints max_gap_s
for mode in none comp split both; do
    : > "$work/run-$mode" ; : > "$work/bare-$mode"
    for i in $(seq "$REPS"); do
        if [ $((i % 2)) = 1 ]; then
            run_once "$mode" >> "$work/run-$mode"
            bare "$work/cmds-$mode" "$MOUNT" >> "$work/bare-$mode"
        else
            [ -f "$work/cmds-$mode" ] && bare "$work/cmds-$mode" "$MOUNT" >> "$work/bare-$mode"
            run_once "$mode" >> "$work/run-$mode"
        fi
    done
    r=$(awk '{print $1}' "$work/run-$mode" | median)
    b=$(median < "$work/bare-$mode")
    c=$(awk '{print $2}' "$work/run-$mode" | median)
    p=$(awk '{print $3}' "$work/run-$mode" | median)
    g=$(awk '{print $4}' "$work/run-$mode" | sort -n | tail -1)
    printf '%-6s %10.3f %10.3f %8.4f %10.3f %8s %10.3f\n' "$mode" "$r" "$b" "$(awk -v r="$r" -v b="$b" 'BEGIN {print r / b}')" "$c" "$p" "$g"
done
echo "(medians of $REPS; max_gap_s: the longest time between two repaints of the progress window, worst run)"
echo "source: /dev/$SRC, $(head -1 "$work/cmds-none" 2>/dev/null | cut -c1-60)..."
