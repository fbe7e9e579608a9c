#!/bin/bash
# The system scan against its own command lines run bare, on rig drives (as
# root): 16 small drives of five partitions each (an EFI fat32, two ext4, an
# ext2 and swap, none mounted, so the scan measures every filesystem through
# a mount of its own) are brought up once; for 2, 4, 8 and 16 of them (the
# rig's wrappers list those alone) the scan runs through scanSystem, by
# tests/tools/bench_scan.cpp, and every command line it started is run bare
# in a shell, alternating, REPS times. Prints the median times, the ratio
# scan / bare, the number of commands (all and per drive), the scan's time
# outside its commands, and the median time of the start-up window's scan
# of the same drives. os-prober is the
# rig's stand-in that answers at once (WRENBOLT_RIG_NO_OS).
#
#   scripts/bench-scan.sh              REPS=5 by default
#   SIZES="2 8" REPS=3 scripts/bench-scan.sh
#   KEEP=1 keeps the work folder (command files, each run's figures).
# The build folder is build/ unless WRENBOLT_BUILD_DIR names another.
set -euo pipefail
. "$(dirname "$0")/common.sh"
REPS=${REPS:-5}
SIZES=${SIZES:-2 4 8 16}
RIG="$root/tests/rig/rig"
[ "$(id -u)" = 0 ] || { echo "bench-scan: needs root (loop devices)" >&2; exit 1; }

build_wrenbolt wrenbolt_bench_scan >/dev/null
TOOL="$build/tests/tools/wrenbolt_bench_scan"

work=$(mktemp -d /tmp/wrenbolt-bench-scan.XXXXXX)
NAME="benchscan-$$"
cleanup() {
    "$RIG" down "$NAME" >/dev/null 2>&1 || true
    if [ -n "${KEEP:-}" ]; then echo "(kept $work)"; else rm -rf "$work"; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

cat > "$work/scan.layout" <<'LAYOUT'
table gpt
sector 512
size 200M
part 1 size=40M flags=esp name=EFI fs=fat32 label=EFI files=no
part 2 size=40M name=root fs=ext4 label=root files=no
part 3 size=40M name=home fs=ext4 label=home files=no
part 4 size=32M name=data fs=ext2 label=data files=no
part 5 size=16M name=swap fs=swap label=swap
LAYOUT
max=0
for n in $SIZES; do [ "$n" -gt "$max" ] && max=$n; done
layouts=()
for _ in $(seq "$max"); do layouts+=("$work/scan.layout"); done
mapfile -t DRV < <("$RIG" up --name "$NAME" --owner $$ "${layouts[@]}")
[ ${#DRV[@]} = "$max" ] || { echo "bench-scan: rig up failed" >&2; exit 1; }
eval "$("$RIG" env "$NAME")"
# The drives carry no operating system: the real os-prober would probe
# every partition of the machine (other rigs' included) and swamp both
# sides alike; the rig's os-prober then answers at once, still run once by
# the scan and once bare.
export WRENBOLT_RIG_NO_OS=1

median() { sort -n | awk '{a[NR]=$1} END {if (NR % 2) print a[(NR+1)/2]; else printf "%.3f\n", (a[NR/2]+a[NR/2+1])/2}'; }

# The bare lines: every command line the scan started, in its order, each
# by bash -c in the C locale as the runner starts them.
bare() { # commandfile -> seconds
    local t0 t1
    t0=$(date +%s.%N)
    while IFS= read -r line; do
        LC_ALL=C LANG=C LANGUAGE=C bash -c "$line" >/dev/null 2>&1 </dev/null || true
    done < "$1"
    t1=$(date +%s.%N)
    awk -v a="$t0" -v b="$t1" 'BEGIN {printf "%.3f\n", b - a}'
}

scan_once() { # mode commandfile -> the tool's line
    local line
    line=$("$TOOL" "$1" "$2" 2>"$work/tool.err" | grep '^scan_s=') || { cat "$work/tool.err" >&2; exit 1; }
    echo "$line" >> "$work/runs.txt"
    echo "$line"
}
field() { sed -E "s/.*$1=([0-9.]+).*/\\1/"; }

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%6s %6s %9s %10s %8s %8s %7s %7s %9s\n' drives parts commands cmds/drive scan_s bare_s ratio own_s window_s
for n in $SIZES; do
    export WRENBOLT_RIG_DEVICES="${DRV[*]:0:$n}"
    cmds="$work/cmds-$n"
    # One scan and one bare pass first, not counted (cold caches).
    scan_once scan "$cmds" > /dev/null
    bare "$cmds" > /dev/null
    : > "$work/scan-$n"; : > "$work/bare-$n"; : > "$work/window-$n"
    for i in $(seq "$REPS"); do
        if [ $((i % 2)) = 1 ]; then
            scan_once scan "$cmds" >> "$work/scan-$n"
            bare "$cmds" >> "$work/bare-$n"
        else
            bare "$cmds" >> "$work/bare-$n"
            scan_once scan "$cmds" >> "$work/scan-$n"
        fi
    done
    for i in $(seq "$REPS"); do scan_once window "$work/window-cmds-$n" >> "$work/window-$n"; done
    line=$(tail -1 "$work/scan-$n")
    drives=$(field drives <<<"$line"); parts=$(field parts <<<"$line"); count=$(wc -l < "$cmds")
    s=$(field scan_s < "$work/scan-$n" | median)
    b=$(median < "$work/bare-$n")
    o=$(field own_s < "$work/scan-$n" | median)
    w=$(field scan_s < "$work/window-$n" | median)
    printf '%6d %6d %9d %10.1f %8.3f %8.3f %7.3f %7.3f %9.3f\n' "$drives" "$parts" "$count" \
        "$(awk -v c="$count" -v d="$drives" 'BEGIN {print c / d}')" "$s" "$b" \
        "$(awk -v s="$s" -v b="$b" 'BEGIN {print s / b}')" "$o" "$w"
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "(medians of $REPS alternating runs; scan_s: scanSystem, bare_s: its command lines run bare in a"
echo " shell, own_s: the scan's time outside every command, window_s: the start-up window's scan,"
echo " from its opening to its close)"
