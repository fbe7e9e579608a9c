#!/bin/bash
# Reproduces tests/fixtures/ from rig drives: the real output of every
# command line the program reads (parted, sfdisk, lsblk, df, os-prober, the
# kernel's size file) and partclone's standard error during backups,
# restores, clones, checks, failing and cancelled runs.
#
#   tests/rig/capture-fixtures.sh [OUTDIR]      (as root; default tests/fixtures)
#
# Each output file is listed with the exact command that made it in
# OUTDIR/<dir>/commands.txt. Nothing the readers parse is changed.
set -o pipefail
HERE=$(cd "$(dirname "$(readlink -f "$0")")" && pwd)
RIG="$HERE/rig"
OUT=$(readlink -f "${1:-$HERE/../fixtures}")
NAME="capture-$$"
[ "$(id -u)" = 0 ] || { echo "capture-fixtures: needs root" >&2; exit 1; }

cleanup() {
    # Only this run's own drives' mounts: other tests' are theirs.
    local d m
    for d in "${DRV[@]}"; do
        for m in "/mnt/wrenbolt/$d" "/mnt/wrenbolt/$d"p*; do mountpoint -q "$m" 2>/dev/null && umount -l "$m"; done
    done
    "$RIG" down "$NAME"
    rm -rf "$WORK"
}
WORK=$(mktemp -d /tmp/wrenbolt-capture.XXXXXX)
trap cleanup EXIT
trap 'exit 130' INT TERM

mapfile -t DRV < <("$RIG" up --name "$NAME" --owner $$ laptop oldpc sector4k whole dest blank bulk tiny)
[ ${#DRV[@]} = 8 ] || { echo "capture-fixtures: rig up failed" >&2; exit 1; }
LAPTOP=${DRV[0]} OLDPC=${DRV[1]} S4K=${DRV[2]} WHOLE=${DRV[3]} DEST=${DRV[4]} BLANK=${DRV[5]} BULK=${DRV[6]} TINY=${DRV[7]}
eval "$("$RIG" env "$NAME")"
ALL=$WRENBOLT_RIG_DEVICES

# cap DIR FILE COMMAND: standard output of COMMAND (run like the program
# runs it: one line of shell through bash -c) into DIR/FILE.
cap() {
    mkdir -p "$OUT/$1"
    bash -c "$3" > "$OUT/$1/$2" 2>/dev/null
    printf '%s\t%s\n' "$2" "$3" >> "$OUT/$1/commands.txt"
}
# caperr DIR FILE COMMAND: its standard error (partclone's progress).
caperr() {
    mkdir -p "$OUT/$1"
    bash -c "$3" 2> "$OUT/$1/$2" > /dev/null
    printf '%s\t%s\n' "$2" "$3" >> "$OUT/$1/commands.txt"
}

rm -rf "$OUT/system" "$OUT"/laptop "$OUT"/oldpc "$OUT"/sector4k "$OUT"/whole "$OUT"/dest "$OUT"/blank "$OUT/partclone"
mkdir -p "$OUT"

# ---------------------------------------------------------------- whole system
S=system
cap $S parted-lm.txt "pkexec parted -lm"
cap $S parted-l.txt "pkexec parted -l 2>&1"
cap $S os-prober.txt "pkexec os-prober"
cap $S sys-block.txt "ls /sys/block"
for d in $ALL; do cap $S "sfdisk-dump-$d.txt" "pkexec sfdisk --dump /dev/$d"; done
cap $S lsblk-serial-name.txt "pkexec lsblk -no serial,name | grep \" $LAPTOP\""
cap $S df.txt "df"
cap $S lsblk.txt "pkexec lsblk -bPo NAME,FSTYPE,LABEL,UUID,MOUNTPOINT,SERIAL,SIZE"
cap $S df-all.txt "pkexec df"
{
    echo "Drives of this capture (the loop numbers are whatever losetup gave):"
    for i in "${!DRV[@]}"; do echo "${DRV[$i]} $(awk -v d="${DRV[$i]}" '$1==d{print $3}' "$WRENBOLT_RIG_STATE/drives")"; done
} > "$OUT/$S/drives.txt"

# ---------------------------------------------------------------- per layout
partitions() { # drive -> device names, or the drive itself without a table
    local d=$1 p found=0
    for p in /sys/block/"$d"/"$d"p*; do [ -e "$p" ] && { echo "${p##*/}"; found=1; }; done
    [ $found = 1 ] || echo "$d"
}

layout_fixtures() { # dir drive
    local L=$1 d=$2 dev fs
    mkdir -p "$OUT/$L"
    cp "$HERE/layouts/$L.layout" "$OUT/$L/layout"
    echo "$d" > "$OUT/$L/drive.txt"
    WRENBOLT_RIG_DEVICES=$d cap "$L" parted-lm.txt "pkexec parted -lm"
    WRENBOLT_RIG_DEVICES=$d cap "$L" parted-l.txt "pkexec parted -l 2>&1"
    cap "$L" sfdisk-dump.txt "pkexec sfdisk --dump /dev/$d"
    cap "$L" sys-block.txt "ls /sys/block"
    cap "$L" size.txt "cat /sys/class/block/$d/size"
    cap "$L" serial.txt "pkexec lsblk -no serial,name | grep \" $d\""
    cap "$L" lsblk.txt "pkexec lsblk -bPo NAME,FSTYPE,LABEL,UUID,MOUNTPOINT,SERIAL,SIZE"
    cap "$L" df-all.txt "pkexec df"
    for dev in $(partitions "$d"); do
        cap "$L" "lsblk-fstype-$dev.txt" "lsblk -iPo fstype,name | grep NAME=\\\"$dev\\\""
        cap "$L" "lsblk-label-$dev.txt" "lsblk -iPo uuid,label /dev/$dev"
        cap "$L" "lsblk-uuid-$dev.txt" "lsblk -iPo label,uuid /dev/$dev"
        cap "$L" "lsblk-mountpoint-$dev.txt" "lsblk -iPo uuid,mountpoint /dev/$dev"
        fs=$(blkid -p -o value -s TYPE "/dev/$dev" 2>/dev/null)
        case "$fs" in
            '') ;;
            swap)
                swapon "/dev/$dev"
                cap "$L" "lsblk-mountpoint-$dev-swapon.txt" "lsblk -iPo uuid,mountpoint /dev/$dev"
                cap "$L" "proc-swaps-$dev-swapon.txt" "cat /proc/swaps"
                swapoff "/dev/$dev" ;;
            *)
                mkdir -p "/mnt/wrenbolt/$dev"
                caperr "$L" "mount-$dev.stderr" "pkexec mount -r  /dev/$dev /mnt/wrenbolt/$dev"
                cap "$L" "df-$dev.txt" "df | grep ^/dev/$dev"
                cap "$L" "df-at-$dev.txt" "pkexec df /mnt/wrenbolt/$dev"
                cap "$L" "lsblk-mountpoint-$dev-mounted.txt" "lsblk -iPo uuid,mountpoint /dev/$dev"
                umount -l "/mnt/wrenbolt/$dev"; rmdir "/mnt/wrenbolt/$dev" ;;
        esac
    done
}
layout_fixtures laptop "$LAPTOP"
layout_fixtures oldpc "$OLDPC"
layout_fixtures sector4k "$S4K"
layout_fixtures whole "$WHOLE"
layout_fixtures blank "$BLANK"

# ---------------------------------------------------------------- partclone
# The backup set lives on the destination drive, mounted as the program
# mounts it; file names follow the program's (BASE.PART.img...).
P=partclone
MP="/mnt/wrenbolt/${DEST}p1"
mkdir -p "$MP" /tmp/wrenbolt
pkexec mount  "/dev/${DEST}p1" "$MP"
BASE="$MP/capture"
echo "${DEST}p1 mounted on $MP; backup set base $BASE" > "$WORK/notes"

backup() { # file fs device option(none|comp|split|both)
    local f=$1 fs=$2 dev=$3 opt=$4 log img line
    log="$BASE.$dev-log.txt"; img="$BASE.$dev.img"
    if [ "$fs" = dd ]; then line="pkexec partclone.dd -F -s /dev/$dev -L $log"
    else line="pkexec partclone.$fs -c -F -s /dev/$dev -L $log"; fi
    case "$opt" in
        none) line+=" -O $img" ;;
        comp) line+=" | pigz -c -1 > $img.gz" ;;
        split) line+=" | split -d -b 2048M - $img." ;;
        both) line+=" | pigz -c -1  | split -d -b 2048M - $img.gz." ;;
    esac
    caperr $P "$f.stderr" "$line"
    cp "$log" "$OUT/$P/$f.log"
}
backup backup-ext4-comp  ext4  "${LAPTOP}p2" comp
backup backup-fat32-none fat32 "${LAPTOP}p1" none
backup backup-ext4-split ext4  "${LAPTOP}p3" split
backup backup-ntfs-both  ntfs  "${LAPTOP}p4" both
backup backup-ext2-comp  ext2  "${OLDPC}p2" comp
backup backup-ntfs-comp  ntfs  "${OLDPC}p1" comp
backup backup-ext4-logical ext4 "${OLDPC}p5" comp
backup backup-fat32-logical fat32 "${OLDPC}p7" comp
backup backup-xfs-4k     xfs   "${S4K}p2" comp
backup backup-btrfs-4k   btrfs "${S4K}p3" comp
backup backup-exfat-4k   exfat "${S4K}p4" comp
backup backup-fat32-4k   fat32 "${S4K}p5" comp
backup backup-dd-4k      dd    "${S4K}p1" comp
backup backup-ext4-whole ext4  "$WHOLE" comp

# Restore the laptop drive onto the blank one: its table (through the rig's
# sfdisk, which adds the partitions), then images, each checked file by file.
sed "s#/dev/$LAPTOP#/dev/$BLANK#g" <(pkexec sfdisk --dump "/dev/$LAPTOP") > "$WORK/table"
cap $P sfdisk-write-table.txt "pkexec sfdisk --force /dev/$BLANK < $WORK/table"
restore() { # file fs srcdev targetdev option
    local f=$1 fs=$2 src=$3 tgt=$4 opt=$5 img log cmd
    img="$BASE.$src.img"; log="/tmp/wrenbolt/capture.$tgt.log"
    cmd="pkexec partclone.$fs -L $log -r -F -s "
    [ "$fs" = dd ] && cmd="pkexec partclone.dd -L $log -s "
    case "$opt" in
        none) caperr $P "$f.stderr" "$cmd$img -O /dev/$tgt" ;;
        comp) caperr $P "$f.stderr" "cat $img.gz | unpigz -c | $cmd- -O /dev/$tgt" ;;
        split) caperr $P "$f.stderr" "cat $img.*  | $cmd- -O /dev/$tgt" ;;
        both) caperr $P "$f.stderr" "cat $img.gz.*  | unpigz -c | $cmd- -O /dev/$tgt" ;;
    esac
    cp "$log" "$OUT/$P/$f.log"
}
restore restore-ext4-comp  ext4  "${LAPTOP}p2" "${BLANK}p2" comp
restore restore-fat32-none fat32 "${LAPTOP}p1" "${BLANK}p1" none
restore restore-ext4-split ext4  "${LAPTOP}p3" "${BLANK}p3" split
restore restore-ntfs-both  ntfs  "${LAPTOP}p4" "${BLANK}p4" both
cap $P restore-swap.txt "pkexec mkswap -U $(blkid -o value -s UUID "/dev/${LAPTOP}p5") /dev/${BLANK}p5 2>&1"
for n in 1 2 3 4; do
    "$RIG" verify "/dev/${BLANK}p$n" "$("$RIG" sums "$NAME" "${LAPTOP}p$n")" >/dev/null \
        && echo "restore of ${LAPTOP}p$n onto ${BLANK}p$n: files identical" >> "$WORK/notes" \
        || echo "restore of ${LAPTOP}p$n onto ${BLANK}p$n: FILES DIFFER" >> "$WORK/notes"
done

# Clone: drive partitions straight onto the (now partitioned) blank drive.
DAY=$(date +%Y%m%d)
clone() { # file fs srcdev targetdev
    local log="/tmp/wrenbolt/$DAY.$4.log" line
    if [ "$2" = dd ]; then line="pkexec partclone.dd -F --logfile $log -s /dev/$3 -O /dev/$4"
    else line="pkexec partclone.$2 -F -b --logfile $log -s /dev/$3 -O /dev/$4"; fi
    caperr $P "$1.stderr" "$line"
    cp "$log" "$OUT/$P/$1.log"
}
clone clone-ext4 ext4 "${LAPTOP}p3" "${BLANK}p2"
clone clone-fat32 fat32 "${LAPTOP}p1" "${BLANK}p1"

# Checks of images.
caperr $P chkimg-none.stderr "partclone.chkimg -s $BASE.${LAPTOP}p1.img -L $BASE.${LAPTOP}p1.img.chk"
cp "$BASE.${LAPTOP}p1.img.chk" "$OUT/$P/chkimg-none.log"
caperr $P chkimg-comp.stderr "cat $BASE.${LAPTOP}p2.img.gz | unpigz -c | partclone.chkimg -s - -L $BASE.${LAPTOP}p2.img.chk"
caperr $P chkimg-split.stderr "cat $BASE.${LAPTOP}p3.img.*  | partclone.chkimg -s - -L $BASE.${LAPTOP}p3.img.chk"
caperr $P chkimg-both.stderr "cat $BASE.${LAPTOP}p4.img.gz.*  | unpigz -c | partclone.chkimg -s - -L $BASE.${LAPTOP}p4.img.chk"
# a damaged image: a run of bytes in the middle overwritten
cp "$BASE.${LAPTOP}p1.img" "$WORK/bad.img"
sz=$(stat -c %s "$WORK/bad.img")
dd if=/dev/urandom of="$WORK/bad.img" bs=1 seek=$((sz / 2)) count=4096 conv=notrunc 2>/dev/null
caperr $P chkimg-damaged.stderr "partclone.chkimg -s $WORK/bad.img -L $WORK/bad.img.chk"

# Failing runs.
caperr $P fail-nodevice.stderr "pkexec partclone.ext4 -c -F -s /dev/${LAPTOP}p9 -L $BASE.${LAPTOP}p9-log.txt | pigz -c -1 > $BASE.${LAPTOP}p9.img.gz"
TMP="/mnt/wrenbolt/${TINY}p1"; mkdir -p "$TMP"; pkexec mount  "/dev/${TINY}p1" "$TMP"
caperr $P fail-full.stderr "pkexec partclone.ext4 -c -F -s /dev/${LAPTOP}p2 -L $TMP/full.${LAPTOP}p2-log.txt -O $TMP/full.${LAPTOP}p2.img"
cp "$TMP/full.${LAPTOP}p2-log.txt" "$OUT/$P/fail-full.log"
umount -l "$TMP"; rmdir "$TMP"
# With -F partclone goes on past its size check and repeats "target seek
# ERROR" for every block: only the first 24 kB of that are kept (the pipe
# closing ends partclone).
line="cat $BASE.${LAPTOP}p2.img.gz | unpigz -c | pkexec partclone.ext4 -L /tmp/wrenbolt/small.log -r -F -s - -O /dev/${TINY}p1"
bash -c "$line" 2>&1 >/dev/null | head -c 24576 > "$OUT/$P/fail-restore-small.stderr"
printf '%s\t%s\n' fail-restore-small.stderr "$line   (first 24576 bytes)" >> "$OUT/$P/commands.txt"
caperr $P fail-noimage.stderr "partclone.chkimg -s $BASE.missing.img -L $WORK/missing.chk"

# Cancelled run: a big partition, killed half-way the way the program does.
BM="$WORK/bulk"; mkdir -p "$BM"; mount "/dev/${BULK}p1" "$BM"
head -c 1800M /dev/urandom > "$BM/big.bin"; umount "$BM"
( bash -c "pkexec partclone.ext4 -c -F -s /dev/${BULK}p1 -L $BASE.${BULK}p1-log.txt | pigz -c -1 > $BASE.${BULK}p1.img.gz" 2> "$OUT/$P/cancelled.stderr" ) &
runner=$!
sleep 2.5
pkexec killall partclone.ext4 > "$OUT/$P/cancel-killall.txt" 2>&1
wait $runner
printf '%s\t%s\n' cancelled.stderr "pkexec partclone.ext4 -c -F -s /dev/${BULK}p1 -L $BASE.${BULK}p1-log.txt | pigz -c -1 > $BASE.${BULK}p1.img.gz   (killed after 2.5 s by: pkexec killall partclone.ext4)" >> "$OUT/$P/commands.txt"
cp "$BASE.${BULK}p1-log.txt" "$OUT/$P/cancelled.log" 2>/dev/null

ls -l "$MP" > "$OUT/$P/backup-set-files.txt"
cp "$WORK/notes" "$OUT/$P/notes.txt"
umount -l "$MP"; rmdir "$MP"
echo "capture-fixtures: wrote $OUT"
