#!/bin/bash
# Backup, restore and verify runs against the bare command lines, on rig
# drives (as root): a drive with about FILL_MB in use (ext4 with random and
# text data, and a small fat32) is backed up through the backup run
# (offscreen, as the GUI does, by tests/tools/bench_backup.cpp) in every
# backup file option, the compressed ones with each compressor, and every
# command line the run started is run bare in a shell, alternating, REPS
# times for each. Then a set of it is restored onto a blank drive and
# verified through the restore and verify runs, REPS times each. Prints the
# median times, the ratio run / bare, the time the run spent outside its
# commands, the CPU time and memory of the Wrenbolt process itself, how
# often it repainted and the longest time between two repaints, and where
# the time of each backup row's last run went, step by step, beside the
# same lines bare.
#
#   scripts/bench-backup.sh            REPS=2 by default (about ten minutes)
#   MODES="none comp" COMPRESSORS=zstd REPS=5 scripts/bench-backup.sh
#   FILL_MB=1100 makes the data as large as it used to be (default 600:
#   partclone runs several seconds per image); RUNS=backup leaves out the
#   restore and verify.
#   KEEP=1 keeps the work folder (timelines, per-line times).
# The build folder is build/ unless WRENBOLT_BUILD_DIR names another.
set -euo pipefail
. "$(dirname "$0")/common.sh"
REPS=${REPS:-2}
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
cat > "$work/tgt.layout" <<'EOF'
table empty
sector 512
size 1800M
EOF
cat > "$work/dst.layout" <<'EOF'
table gpt
sector 512
size 6G
part 1 size=rest name=backups fs=ext4 label=backups files=no
EOF
mapfile -t DRV < <("$RIG" up --name "$NAME" --owner $$ "$work/src.layout" "$work/dst.layout" "$work/tgt.layout")
[ ${#DRV[@]} = 3 ] || { echo "bench-backup: rig up failed" >&2; exit 1; }
SRC=${DRV[0]} DST=${DRV[1]} TGT=${DRV[2]}
eval "$("$RIG" env "$NAME")"

# FILL_MB in use: 7/11 of it random bytes, the rest text.
FILL_MB=${FILL_MB:-600}
mkdir -p "$work/fill" "$work/dest"
"$RIG" mount "/dev/${SRC}p2" "$work/fill"
head -c $((FILL_MB * 7 / 11))M /dev/urandom > "$work/fill/random.bin"
yes "The quick brown fox jumps over the lazy dog, 0123456789." | head -c $((FILL_MB - FILL_MB * 7 / 11))M > "$work/fill/text.txt" || true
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
    # Counted in bare_s too: what it then takes to get the set onto the
    # disk. The run flushes each step's files (syncfs) before it counts the
    # step, so the bare side pays the same write-out of the page cache.
    sync -f "$mp"
    t2=$(date +%s.%N)
    rm -f "$mp"/bench.*
    umount "$mp"
    rmdir "$mp" 2>/dev/null || true
    awk -v a="$t0" -v b="$t1" -v c="$t2" 'BEGIN {printf "%.3f %.3f\n", c - a, c - b}'
}

clear_set() { # removes the run's set from the destination
    "$RIG" mount "/dev/${DST}p1" "$work/dest"
    rm -f "$work/dest"/bench.*
    umount "$work/dest"
}

# One run of the tool: row (none, comp-zstd, restore...) -> "run_s cpu_s
# paints gap own_s rss_start rss_peak". Backup rows clear their set again;
# keep writes the set the restore and verify rows read.
run_once() {
    local row=$1 mode=${1%-*} comp=gzip line own drive=$SRC set=bench.backup want="Backup complete"
    case "$row" in *-zstd) comp=zstd ;; esac
    case "$mode" in
        restore) drive=$TGT set=keep.backup want="Restore complete" ;;
        verify) set=keep.backup want="Verify complete" ;;
        keep) mode=comp set=keep.backup ;;
    esac
    line=$(WRENBOLT_COMPRESSOR=$comp "$TOOL" "$drive" "$DST" "$mode" "$set" "$work/cmds-$row" 2>"$work/tool-$row.err" | grep '^run_s=')
    echo "$row $line" >> "$work/runs.txt"
    case "$line" in *"status=\"$want\""*) ;; *) echo "bench-backup: $row run not complete: $line" >&2; cat "$work/tool-$row.err" >&2 ;; esac
    MOUNT=$(sed 's/.* mount=//' <<<"$line")
    case "$row" in restore|verify|keep) ;; *) clear_set ;; esac
    # The time the run spent outside any command: its own work and pauses.
    own=$(awk -F'\t' '{s += $3} END {printf "%.3f", s / 1000}' "$work/cmds-$row.timeline")
    sed -E 's/run_s=([0-9.]+) cpu_s=([0-9.]+) paints=([0-9]+) max_paint_gap_s=([0-9.]+).*/\1 \2 \3 \4/' <<<"$line" | tr '\n' ' '
    echo -n "$own "
    sed -E 's/.* rss_start_mb=([0-9.]+) rss_peak_mb=([0-9.]+).*/\1 \2/' <<<"$line"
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

# The rows: each backup file option, the compressed ones with each
# compressor (none and split compress nothing).
ROWS=()
for mode in ${MODES:-none comp split both}; do
    case "$mode" in
        comp|both) for c in ${COMPRESSORS:-gzip zstd}; do ROWS+=("$mode-$c"); done ;;
        *) ROWS+=("$mode") ;;
    esac
done

# One run and one bare pass first, not counted: the first backup after the
# drive was filled is slower (cold caches) and would favour the bare side.
run_once none > /dev/null
bare "$work/cmds-none" "$MOUNT" warmup > /dev/null

header() {
    printf '%-12s %9s %9s %8s %9s %9s %8s %6s %7s %10s %8s\n' row run_s bare_s ratio own_s flush_s cpu_s cpu_% paints max_gap_s rss_mb
}
# The figures of a row from its runs (and bare passes, when it has them).
figures() { # row
    local row=$1 r b f c p g o m pct
    r=$(awk '{print $1}' "$work/run-$row" | median)
    c=$(awk '{print $2}' "$work/run-$row" | median)
    p=$(awk '{print $3}' "$work/run-$row" | median)
    g=$(awk '{print $4}' "$work/run-$row" | sort -n | tail -1)
    o=$(awk '{print $5}' "$work/run-$row" | median)
    # Memory: the highest of the runs at their start and at their peak.
    m=$(awk '{if ($6 > s) s = $6; if ($7 > p) p = $7} END {printf "%.0f/%.0f", s, p}' "$work/run-$row")
    pct=$(awk -v c="$c" -v r="$r" 'BEGIN {printf "%.2f", 100 * c / r}')
    if [ -s "$work/bare-$row" ]; then
        b=$(awk '{print $1}' "$work/bare-$row" | median)
        f=$(awk '{print $2}' "$work/bare-$row" | median)
        printf '%-12s %9.3f %9.3f %8.4f %9.3f %9.3f %8.3f %6s %7s %10.3f %8s\n' "$row" "$r" "$b" \
            "$(awk -v r="$r" -v b="$b" 'BEGIN {print r / b}')" "$o" "$f" "$c" "$pct" "$p" "$g" "$m"
    else
        printf '%-12s %9.3f %9s %8s %9.3f %9s %8.3f %6s %7s %10.3f %8s\n' "$row" "$r" - - "$o" - "$c" "$pct" "$p" "$g" "$m"
    fi
}

header
for row in "${ROWS[@]}"; do
    : > "$work/run-$row" ; : > "$work/bare-$row"
    for i in $(seq "$REPS"); do
        if [ $((i % 2)) = 1 ]; then
            run_once "$row" >> "$work/run-$row"
            bare "$work/cmds-$row" "$MOUNT" "$row" >> "$work/bare-$row"
        else
            bare "$work/cmds-$row" "$MOUNT" "$row" >> "$work/bare-$row"
            run_once "$row" >> "$work/run-$row"
        fi
    done
    figures "$row"
    steps "$row" > "$work/steps-$row"
done
# A restore of a set (compressed, gzip) onto the blank drive, and a verify
# of it: the run's figures only (their bare lines would need the set's
# drive and the target as the run left them).
if [ "${RUNS:-all}" != backup ]; then
    run_once keep > /dev/null
    for row in restore verify; do
        : > "$work/run-$row" ; : > "$work/bare-$row"
        for i in $(seq "$REPS"); do run_once "$row" >> "$work/run-$row"; done
        figures "$row"
    done
fi
echo "(medians of $REPS runs, backup rows alternating with their bare lines; own_s: time the run spent"
echo " outside any command; flush_s: the sync of the destination after the bare lines, part of bare_s;"
echo " cpu_s: CPU time of the Wrenbolt process, cpu_%: of one core over the run; max_gap_s: longest"
echo " time between two repaints of the progress window, worst run; rss_mb: resident memory at the"
echo " start of the run / at its peak, highest of the runs)"
echo "source: /dev/$SRC, $FILL_MB MB in use; restored onto /dev/$TGT"
for row in "${ROWS[@]}"; do
    echo "steps of the last $row run:"
    cat "$work/steps-$row"
done
