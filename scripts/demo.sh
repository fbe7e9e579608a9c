#!/bin/bash
# Starts Wrenbolt on a sandbox of virtual drives (sparse files on loop
# devices), so every operation can be tried without risk to a real disk:
#   laptop  gpt: EFI (fat32, 512 MB as on a real machine: the sandbox's FAT
#           driver reports no sizes for a small one), root (ext4, with an
#           installed-system look-alike), home (ext4), data (ntfs), swap
#   oldpc   msdos: ntfs, ext2, and an extended partition with ext4, swap, fat32
#           (layouts demo-laptop and demo-oldpc)
#   dest    gpt with one empty ext4 partition to hold backup sets
#   blank   an empty drive to restore or clone onto
# The program sees only these drives (the rig's parted, pkexec, sfdisk, mount
# and os-prober come first on its PATH; pkexec refuses any other device).
# Everything is removed when Wrenbolt ends, also after Ctrl-C.
# Needs root (loop devices) and a display.
set -euo pipefail
. "$(dirname "$0")/common.sh"
[ "$(id -u)" -eq 0 ] || { echo "demo: run as root (it makes loop devices)" >&2; exit 1; }
install_missing
# Built as run.sh does: an updated source never starts an old program.
build_wrenbolt wrenbolt

rig="$root/tests/rig/rig"
name="demo-$$"
trap '"$rig" down "$name"' EXIT
trap 'exit 130' INT TERM HUP
mapfile -t drives < <("$rig" up --name "$name" --owner $$ demo-laptop demo-oldpc dest blank)
[ ${#drives[@]} -eq 4 ] || { echo "demo: could not make the virtual drives" >&2; exit 1; }
eval "$("$rig" env "$name")"
echo "Virtual drives: ${drives[0]} (laptop), ${drives[1]} (old msdos), ${drives[2]} (backup destination), ${drives[3]} (empty)"
"$build/wrenbolt" "$@"
