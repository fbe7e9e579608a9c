#!/bin/bash
# Backup run against the bare command lines, on rig drives (as root):
# a drive with about 1.1 GB in use (ext4 with random and text data, and a
# small fat32) is backed up through the backup run (offscreen, as the GUI
# does, by tests/tools/bench_backup.cpp), and every command line the run
# started is run bare in a shell, alternating, REPS times for each backup
# file option. Prints the median times, the ratio run / bare, the time the
# run spent outside its commands, the CPU time of the Wrenbolt process
# itself, how often it repainted, and where the time of each mode's last
# run went, step by step, beside the same lines bare.
#
#   scripts/bench-backup.sh            REPS=3 by default
#   MODES="none comp" REPS=5 scripts/bench-backup.sh
#   KEEP=1 keeps the work folder (timelines, per-line times).
# The build folder is build/ unless WRENBOLT_BUILD_DIR names another.
set -euo pipefail
. "$(dirname "$0")/common.sh"
REPS=${REPS:-3}
RIG="$root/tests/rig/rig"
[ "$(id -u)" = 0 ] || { echo "bench-backup: needs root (loop devices)" >&2; exit 1; }

build_wrenbolt wrenbolt_bench_backup >/dev/null
TOOL="$build/tests/tools/wrenbolt_bench_backup"

work=$(mktemp -d /tmp/wrenbolt-bench.XXXXXX)
NAME="bench-$$"
cleanup() {
    mountpoint -q "$work/dest" 2>/dev/null && umount -l "$work/dest"
    "$RIG" down "$NAME" >/dev/null 2>&1 || true
    if [ -n "${KEEP:-}" ]; then echo "(kept $work)"; else rm -rf "$work"; fi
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

# The bare lines: every command line the run started, in its order and as
# often as it ran it, each by bash -c in the C locale as the run starts
# them, on the destination mounted where the run had it. Each line's time
# goes to bare-lines-MODE (ms, line).
bare() { # commandfile mountpoint mode -> "seconds flush_seconds"
    local cmds=$1 mp=$2 mode=$3 t0 t1 t2 a b
    mkdir -p "$mp"
    mount "/dev/${DST}p1" "$mp"
    t0=$(date +%s.%N)
    while IFS= read -r line; do
        a=$(date +%s%N)
        LC_ALL=C LANG=C LANGUAGE=C bash -c "$line" >/dev/null 2>"$work/bare.err" </dev/null \
            || case "$line" in *partclone.*) echo "bench-backup: bare line failed: $line" >&2; tail -3 "$work/bare.err" >&2 ;; esac
        b=$(date +%s%N)
        printf '%d\t%s\n' $(((b - a) / 1000000)) "$line" >> "$work/bare-lines-$mode"
    done < "$cmds"
    t1=$(date +%s.%N)
    # Not counted in bare_s: what it then takes to get the set onto the
    # disk. The run's description file is written with a sync, which also
    # flushes the images that the shell left in the page cache.
    sync -f "$mp"
    t2=$(date +%s.%N)
    rm -f "$mp"/bench.*
    umount "$mp"
    rmdir "$mp" 2>/dev/null || true
    awk -v a="$t0" -v b="$t1" -v c="$t2" 'BEGIN {printf "%.3f %.3f\n", b - a, c - b}'
}

clear_set() { # removes the run's set from the destination
    "$RIG" mount "/dev/${DST}p1" "$work/dest"
    rm -f "$work/dest"/bench.*
    umount "$work/dest"
}

run_once() { # mode -> "run_s cpu_s paints gap own_s"
    local line own
    line=$("$TOOL" "$SRC" "$DST" "$1" bench.backup "$work/cmds-$1" 2>"$work/tool-$1.err" | grep '^run_s=')
    echo "$line" >> "$work/runs.txt"
    case "$line" in *'status="Backup complete"'*) ;; *) echo "bench-backup: run not complete: $line" >&2; cat "$work/tool-$1.err" >&2 ;; esac
    MOUNT=$(sed 's/.* mount=//' <<<"$line")
    clear_set
    # The time the run spent outside any command: its own work and pauses.
    own=$(awk -F'\t' '{s += $3} END {printf "%.3f", s / 1000}' "$work/cmds-$1.timeline")
    sed -E 's/run_s=([0-9.]+) cpu_s=([0-9.]+) paints=([0-9]+) max_paint_gap_s=([0-9.]+).*/\1 \2 \3 \4/' <<<"$line" | tr '\n' ' '
    echo "$own"
}

# Where the time of the last run of a mode went, step by step, beside the
# same lines bare: ms in the commands, ms outside them (before each).
steps() { # mode
    local n
    n=$(wc -l < "$work/cmds-$1")
    tail -n "$n" "$work/bare-lines-$1" > "$work/bare-last-$1"
    awk -F'\t' '
        function kind(c,   m) {
            if (c ~ /grep gparted/) return "gparted check";
            if (c ~ /lsblk/) return "lsblk queries";
            if (c ~ /^pkexec dd |sfdisk -d /) return "table step (dd, sfdisk)";
            if (c ~ /partclone\./) { match(c, /-s \/dev\/[a-z0-9]+/); return "partclone " substr(c, RSTART + 8, RLENGTH - 8); }
            if (c == "(end of the run)") return "end of the run";
            return "other commands";
        }
        FNR == NR { k = kind($2); bare[k] += $1; next }
        { k = kind($4); if (!(k in seen)) { seen[k] = 1; order[++n] = k } cmd[k] += $2; own[k] += $3; runs[k]++ }
        END {
            for (i = 1; i <= n; i++) { k = order[i];
                printf "   %-26s %4d x  run %7d ms in commands + %5d ms outside   bare %7d ms\n", k, runs[k], cmd[k], own[k], bare[k] }
        }' "$work/bare-last-$1" "$work/cmds-$1.timeline"
}

# One run and one bare pass first, not counted: the first backup after the
# drive was filled is slower (cold caches) and would favour the bare side.
run_once none > /dev/null
bare "$work/cmds-none" "$MOUNT" warmup > /dev/null

printf '%-6s %9s %9s %8s %9s %9s %8s %8s %10s\n' mode run_s bare_s ratio own_s flush_s cpu_s paints max_gap_s
for mode in ${MODES:-none comp split both}; do
    : > "$work/run-$mode" ; : > "$work/bare-$mode"
    for i in $(seq "$REPS"); do
        if [ $((i % 2)) = 1 ]; then
            run_once "$mode" >> "$work/run-$mode"
            bare "$work/cmds-$mode" "$MOUNT" "$mode" >> "$work/bare-$mode"
        else
            bare "$work/cmds-$mode" "$MOUNT" "$mode" >> "$work/bare-$mode"
            run_once "$mode" >> "$work/run-$mode"
        fi
    done
    r=$(awk '{print $1}' "$work/run-$mode" | median)
    b=$(awk '{print $1}' "$work/bare-$mode" | median)
    f=$(awk '{print $2}' "$work/bare-$mode" | median)
    c=$(awk '{print $2}' "$work/run-$mode" | median)
    p=$(awk '{print $3}' "$work/run-$mode" | median)
    g=$(awk '{print $4}' "$work/run-$mode" | sort -n | tail -1)
    o=$(awk '{print $5}' "$work/run-$mode" | median)
    printf '%-6s %9.3f %9.3f %8.4f %9.3f %9.3f %8.3f %8s %10.3f\n' "$mode" "$r" "$b" "$(awk -v r="$r" -v b="$b" 'BEGIN {print r / b}')" "$o" "$f" "$c" "$p" "$g"
    steps "$mode" > "$work/steps-$mode"
done
echo "(medians of $REPS alternating runs; own_s: time the run spent outside any command;"
echo " flush_s: a sync of the destination after the bare lines, not in bare_s;"
echo " cpu_s: CPU time of the Wrenbolt process; max_gap_s: longest time between two repaints, worst run)"
echo "source: /dev/$SRC"
for mode in ${MODES:-none comp split both}; do
    echo "steps of the last $mode run:"
    cat "$work/steps-$mode"
done
