#!/bin/bash
# Captures the output of the filesystem tools that shrink, grow and check a
# filesystem, for the scripted tests of the resize command lines
# (tests/unit/fsresize_test.cpp). Each filesystem is made on a loop device
# over a sparse file of this script's own (never another device), smaller
# than the device, then checked, shrunk and grown to fill it; xfs and exfat
# are copied onto a new filesystem of the same identity instead. Writes
# NAME.out, NAME.err and NAME.status into OUTDIR (default
# tests/fixtures/fsresize). Needs root.
set -u
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-$here/../fixtures/fsresize}
mkdir -p "$out"
work=$(mktemp -d /tmp/wrenbolt-fsresize.XXXXXX)
loops=()
cleanup() {
    for d in "${loops[@]}"; do
        umount "$work/mnt" 2>/dev/null
        umount "$work/from" 2>/dev/null
        losetup -d "$d" 2>/dev/null
    done
    rm -rf "$work"
}
trap cleanup EXIT

# One capture: the command's output, errors and status under a name; the
# device's name made the placeholder /dev/DEV, the mount folder /MNT.
cap() { # name command...
    local name=$1; shift
    "$@" >"$work/o" 2>"$work/e"
    echo $? >"$out/$name.status"
    local f
    for f in o e; do
        sed -e "s#$dev#/dev/DEV#g" -e "s#$work/mnt#/MNT#g" -e "s#$work/from#/FROM#g" \
            -e "s#$work/img-[0-9]*#/IMG#g" "$work/$f" >"$out/$name.$( [ $f = o ] && echo out || echo err)"
    done
}

newdev() { # MiB
    truncate -s "${1}M" "$work/img-$RANDOM"
    dev=$(losetup -f --show "$(ls -t "$work"/img-* | head -1)")
    loops+=("$dev")
}

mkdir -p "$work/mnt"

# ext4: 120 MiB of a 300 MiB device, a few files, then shrunk to 80 MiB
# and grown to fill the device.
newdev 300
mkfs.ext4 -q -F -L root "$dev" 120M
mount "$dev" "$work/mnt" && head -c 20M /dev/urandom >"$work/mnt/data" && umount "$work/mnt"
cap e2fsck-f e2fsck -f -y "$dev"
cap resize2fs-P resize2fs -P "$dev"
cap resize2fs-shrink resize2fs "$dev" 81920K
cap resize2fs-grow resize2fs "$dev"
cap e2fsck-fn e2fsck -fn "$dev"
# A shrink below the data: the tool's refusal.
cap resize2fs-toosmall resize2fs "$dev" 8192K
# The same forced past resize2fs's own least size (as a scratch copy is).
cap resize2fs-f-toosmall resize2fs -f "$dev" 8192K

# ntfs: 120 MiB of a 300 MiB device.
newdev 300
mkfs.ntfs -Q -F -L DATA "$dev" $((120 * 2048)) >/dev/null 2>&1
cap ntfsresize-info ntfsresize -f -i "$dev"
cap ntfsresize-shrink ntfsresize -f -f -P -s 83886080 "$dev"
cap ntfsresize-grow ntfsresize -f -f -P "$dev"
cap ntfsfix-n ntfsfix -n "$dev"
cap ntfsresize-toosmall ntfsresize -f -f -P -s 1048576 "$dev"

# btrfs: 400 MiB of a 600 MiB device, shrunk and grown while mounted; the
# kernel takes no size under 256 MiB.
newdev 600
mkfs.btrfs -q -f -L btr -b 400M "$dev" >/dev/null
mount "$dev" "$work/mnt"
cap btrfs-shrink btrfs filesystem resize 307200K "$work/mnt"
cap btrfs-toosmall btrfs filesystem resize 163840K "$work/mnt"
cap btrfs-grow btrfs filesystem resize max "$work/mnt"
umount "$work/mnt"
cap btrfs-check btrfs check "$dev"

# xfs: 300 MiB of a 500 MiB device, grown while mounted.
newdev 500
mkfs.xfs -q -f -L xfsdata "$dev" -d size=300m
mount "$dev" "$work/mnt"
cap xfs-grow xfs_growfs "$work/mnt"
umount "$work/mnt"
cap xfs-repair-n xfs_repair -n "$dev"

# fat32: its check only (fatresize rewrites the partition table itself, so
# FAT keeps its size in a fitted layout).
newdev 300
mkfs.vfat -F 32 -n FAT "$dev" >/dev/null
cap fsck-fat-n fsck.fat -n "$dev"
# Shrunk by copy, as the fitted restore does for the filesystems that cannot
# shrink: the image read for its identity and mounted read-only without
# replay (beside a filesystem of the same UUID), a new filesystem of that
# identity made on the smaller device and mounted, every file copied, both
# unmounted, the new one checked. xfs: 40 MiB of files in 500 MiB onto 320
# MiB; a copy of more than the new one holds fails.
newdev 500
img=$(losetup -n -O BACK-FILE "$dev")
mkfs.xfs -q -f -L "xfs data" "$dev"
mount "$dev" "$work/mnt" && head -c 40M /dev/urandom >"$work/mnt/data" && ln -s data "$work/mnt/link" \
    && ln "$work/mnt/data" "$work/mnt/hard" && umount "$work/mnt"
losetup -d "$dev"
dev=$img
cap blkid-xfs blkid -p -o export "$img"
uuid=$(blkid -p -o value -s UUID "$img")
mkdir -p "$work/from"
cap mount-xfs-from mount -r -o loop,norecovery,nouuid "$img" "$work/from"
newdev 320
cap mkfs-xfs mkfs.xfs -f -m uuid="$uuid" -L "xfs data" "$dev"
cap mount-xfs-to mount -o nouuid "$dev" "$work/mnt"
cap cp-xfs cp -a --preserve=all "$work/from/." "$work/mnt/"
cap umount-xfs-to umount "$work/mnt"
cap xfs-repair-n-copy xfs_repair -n "$dev"
# A new one without room for the files: filled first.
mount -o nouuid "$dev" "$work/mnt"
for i in 1 2 3 4 5 6; do head -c 40M /dev/zero >"$work/mnt/fill$i"; done 2>/dev/null
cap cp-xfs-full cp -a --preserve=all "$work/from/." "$work/mnt/"
umount "$work/mnt"
cap umount-xfs-from umount "$work/from"
# An xfs whose log still holds changes (shut down while mounted): its check
# refuses it, as a mount without replay would not show them.
newdev 320
mkfs.xfs -q -f "$dev"
mount "$dev" "$work/mnt" && echo changed >"$work/mnt/f" && xfs_io -x -c 'shutdown -f' "$work/mnt"
umount "$work/mnt"
cap xfs-repair-n-dirty xfs_repair -n "$dev"

# exfat: the same with its FUSE driver where the kernel has none; the
# serial is set by tune.exfat (mkfs.exfat of exfatprogs 1.2 takes none).
newdev 200
img=$(losetup -n -O BACK-FILE "$dev")
mkfs.exfat -L "EX F" "$dev" >/dev/null
exfat_t=""; grep -qw exfat /proc/filesystems || exfat_t="-t exfat-fuse"
cap filesystems cat /proc/filesystems
# shellcheck disable=SC2086
mount $exfat_t "$dev" "$work/mnt" && mkdir "$work/mnt/sub" && head -c 5M /dev/urandom >"$work/mnt/sub/data" \
    && touch -d 2001-02-03 "$work/mnt/sub/data" && umount "$work/mnt"
losetup -d "$dev"
dev=$img
cap blkid-exfat blkid -p -o export "$img"
serial=0x$(blkid -p -o value -s UUID "$img" | tr -d - | tr A-F a-f)
# shellcheck disable=SC2086
cap mount-exfat-from mount -r $exfat_t -o loop "$img" "$work/from"
newdev 100
cap mkfs-exfat mkfs.exfat -L "EX F" "$dev"
cap tune-exfat tune.exfat -I "$serial" "$dev"
# shellcheck disable=SC2086
cap mount-exfat-to mount $exfat_t "$dev" "$work/mnt"
cap cp-exfat cp -R -P --preserve=timestamps "$work/from/." "$work/mnt/"
cap umount-exfat-to umount "$work/mnt"
cap umount-exfat-from umount "$work/from"
cap fsck-exfat-n fsck.exfat -n "$dev"
echo "captured into $out"
