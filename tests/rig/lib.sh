# shellcheck shell=bash
# Virtual drives on loop devices for tests and the demo: functions shared by
# the rig command (tests/rig/rig) and the fixture capture script.
#
# Every instance lives in a state folder of its own under RIG_ROOT:
#   drives     one line per drive: NAME IMAGE LAYOUT LOCKPID
#   owner      pid of the process the instance belongs to (stale when dead)
#   sums/      checksum lists of the files put on each partition
#   mnt/       the rig's own scratch mount points
# A device counts as the rig's only when its loop backing file is an image in
# such a state folder; nothing else is ever written to.

RIG_HOME=${RIG_HOME:-$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)}
RIG_ROOT=${WRENBOLT_RIG_ROOT:-/tmp/wrenbolt-rig}
RIG_BIN="$RIG_HOME/bin"

rig_die() { echo "rig: $*" >&2; exit 1; }
rig_note() { [ -n "$RIG_QUIET" ] || echo "rig: $*" >&2; }

# ---------------------------------------------------------------- ownership

# Drive name of a device path or name: /dev/loop3p2 -> loop3.
rig_drive_of() {
    local n=${1#/dev/}
    [[ $n =~ ^(.*[0-9])p[0-9]+$ ]] && n=${BASH_REMATCH[1]}
    echo "$n"
}

# True when NAME (loop3 or loop3p2, with or without /dev/) is a drive of a
# live rig instance: its backing file is an image under RIG_ROOT that is
# listed in that instance's drives file.
rig_owned() {
    local d; d=$(rig_drive_of "$1")
    [[ $d =~ ^loop[0-9]+$ ]] || return 1
    local bf; bf=$(cat "/sys/block/$d/loop/backing_file" 2>/dev/null) || return 1
    case "$bf" in "$RIG_ROOT"/*/images/*) ;; *) return 1 ;; esac
    local st=${bf%/images/*}
    grep -qs "^$d $bf " "$st/drives"
}

rig_guard() {
    rig_owned "$1" || rig_die "refusing to touch $1: not a drive this rig created"
}

# All drives of all live instances (used when WRENBOLT_RIG_DEVICES is unset).
rig_all_drives() {
    local f
    for f in "$RIG_ROOT"/*/drives; do
        [ -f "$f" ] && awk '{print $1}' "$f"
    done
}

# ---------------------------------------------------------------- services

# lsblk takes FSTYPE/LABEL/UUID from the udev database, and udev makes the
# partition nodes: start a udevd when none runs (a container has none).
rig_udevd() {
    if ! pgrep -x systemd-udevd >/dev/null && ! pgrep -x udevd >/dev/null; then
        local u
        for u in systemd-udevd /lib/systemd/systemd-udevd /usr/lib/systemd/systemd-udevd; do
            if command -v "$u" >/dev/null; then
                "$u" --daemon >/dev/null 2>&1 && break
            fi
        done
        udevadm trigger --subsystem-match=block >/dev/null 2>&1
    fi
    udevadm settle --timeout=20 >/dev/null 2>&1 || true
}

# Refresh udev's view of a drive and its partitions (FSTYPE, LABEL, UUID).
rig_settle() {
    local d=$1
    udevadm trigger --action=change "/dev/$d" >/dev/null 2>&1
    local p
    for p in /sys/block/"$d"/"$d"p*; do
        [ -e "$p" ] && udevadm trigger --action=change "/dev/${p##*/}" >/dev/null 2>&1
    done
    udevadm settle --timeout=20 >/dev/null 2>&1 || true
}

# This kernel makes no partition devices when a table is re-read and drops
# the existing ones; partx reads the table itself and adds them.
rig_partx() {
    local d=$1
    partx -d "/dev/$d" >/dev/null 2>&1
    partx -a "/dev/$d" >/dev/null 2>&1
    rig_settle "$d"
}

# ---------------------------------------------------------------- layouts

# Layout files: "table gpt|msdos|none", "sector 512|4096", "size 1024M",
# then one "part N key=value..." line per partition (see layouts/README).
rig_gpt_type() { # fs flags type
    local fs=$1 flags=$2 type=$3
    case "$type" in
        '') ;;
        esp) echo C12A7328-F81F-11D2-BA4B-00A0C93EC93B; return ;;
        bios_grub) echo 21686148-6449-6E6F-744E-656564454649; return ;;
        linux) echo 0FC63DAF-8483-4772-8E79-3D69D8477DE4; return ;;
        swap) echo 0657FD6D-A4AB-43C4-84E5-0933C84B4F4F; return ;;
        msdata) echo EBD0A0A2-B9E5-4433-87C0-68B6B72699C7; return ;;
        *) echo "$type"; return ;;
    esac
    case ",$flags," in
        *,esp,*|*,boot,*) echo C12A7328-F81F-11D2-BA4B-00A0C93EC93B; return ;;
        *,bios_grub,*) echo 21686148-6449-6E6F-744E-656564454649; return ;;
    esac
    case "$fs" in
        fat32|ntfs|exfat) echo EBD0A0A2-B9E5-4433-87C0-68B6B72699C7 ;;
        swap) echo 0657FD6D-A4AB-43C4-84E5-0933C84B4F4F ;;
        *) echo 0FC63DAF-8483-4772-8E79-3D69D8477DE4 ;;
    esac
}

rig_dos_type() { # fs flags type kind
    local fs=$1 flags=$2 type=$3 kind=$4
    [ "$kind" = extended ] && { echo 5; return; }
    [ -n "$type" ] && { echo "$type"; return; }
    case ",$flags," in *,esp,*) echo ef; return ;; esac
    case "$fs" in
        fat32) echo c ;;
        ntfs|exfat) echo 7 ;;
        swap) echo 82 ;;
        *) echo 83 ;;
    esac
}

# Reads KEY from a "part" line's key=value words.
rig_kv() { # key words...
    local k=$1 w; shift
    for w in "$@"; do
        case "$w" in "$k="*) echo "${w#*=}"; return ;; esac
    done
}

# Builds the sfdisk script of a layout for drive D.
rig_sfdisk_script() { # layoutfile drive
    local lf=$1 d=$2 table
    table=$(awk '$1=="table"{print $2}' "$lf")
    [ "$table" = msdos ] && echo "label: dos" || echo "label: $table"
    local w n size fs flags type kind name line
    while read -r w n rest; do
        [ "$w" = part ] || continue
        # shellcheck disable=SC2086
        set -- $rest
        size=$(rig_kv size "$@"); fs=$(rig_kv fs "$@"); flags=$(rig_kv flags "$@")
        type=$(rig_kv type "$@"); kind=$(rig_kv kind "$@"); name=$(rig_kv name "$@")
        line="/dev/${d}p$n :"
        [ -n "$size" ] && [ "$size" != rest ] && line+=" size=${size}iB,"
        if [ "$table" = gpt ]; then
            line+=" type=$(rig_gpt_type "$fs" "$flags" "$type")"
            [ -n "$name" ] && line+=", name=\"$name\""
        else
            line+=" type=$(rig_dos_type "$fs" "$flags" "$type" "$kind")"
            case ",$flags," in *,boot,*) line+=", bootable" ;; esac
        fi
        echo "$line"
    done < "$lf"
}

# ---------------------------------------------------------------- filesystems

# The user-space drivers for filesystems this kernel lacks (vfat and exfat
# here). mount(8) only looks for helpers in /sbin, so the rig's `mount`
# wrapper calls these for rig devices.
rig_kernel_has() { grep -qw "$1" /proc/filesystems; }

rig_mkfs() { # dev fs label uuid
    local dev=$1 fs=$2 label=$3 uuid=$4
    rig_guard "$dev"
    case "$fs" in
        ext4|ext2|ext3) mkfs."$fs" -q -F ${label:+-L "$label"} ${uuid:+-U "$uuid"} "$dev" ;;
        xfs) mkfs.xfs -q -f ${label:+-L "$label"} ${uuid:+-m uuid="$uuid"} "$dev" ;;
        btrfs) mkfs.btrfs -q -f ${label:+-L "$label"} ${uuid:+-U "$uuid"} "$dev" >/dev/null ;;
        ntfs) # the boot sector records where the partition starts
              local n=${dev#/dev/} st=0 ss
              ss=$(blockdev --getss "$dev")
              [ -r "/sys/class/block/$n/start" ] && st=$(( $(cat "/sys/class/block/$n/start") * 512 / ss ))
              mkfs.ntfs -Q -F -p "$st" -H 255 -S 63 ${label:+-L "$label"} "$dev" >/dev/null ;;
        fat32) mkfs.vfat -F 32 ${label:+-n "$label"} ${uuid:+-i "$uuid"} "$dev" >/dev/null 2>&1 ;;
        exfat) mkfs.exfat ${label:+-L "$label"} "$dev" >/dev/null 2>&1 ;;
        swap) mkswap ${label:+-L "$label"} ${uuid:+-U "$uuid"} "$dev" >/dev/null ;;
        none|'') ;;
        *) rig_die "unknown filesystem $fs" ;;
    esac
}

# The options of a read-only mount that writes nothing, as the program's
# measuring mounts use them: xfs replays its log and ext3/ext4 a journal
# that needs recovery even when mounted read-only, btrfs its log tree
# (whose option has two spellings, by kernel age).
rig_noreplay_mount() { # fs dev dir
    case "$1" in
        xfs) mount -r -o norecovery "$2" "$3" ;;
        ext3|ext4) mount -r -o noload "$2" "$3" ;;
        btrfs) mount -r -o rescue=nologreplay "$2" "$3" 2>/dev/null || mount -r -o nologreplay "$2" "$3" ;;
        *) mount -r "$2" "$3" ;;
    esac
}

# Mounts a rig device (read-write, or read-only without any replay) on dir,
# with a user-space driver where the kernel has none.
rig_mount() { # dev dir [ro]
    local dev=$1 dir=$2 ro=$3 fs
    rig_guard "$dev"
    mkdir -p "$dir"
    fs=$(blkid -p -o value -s TYPE "$dev" 2>/dev/null)
    case "$fs" in
        vfat) if rig_kernel_has vfat; then mount ${ro:+-r} "$dev" "$dir"
              else fusefat -o "$([ -n "$ro" ] && echo ro || echo rw+),fsname=$dev" "$dev" "$dir" >/dev/null 2>&1; fi ;;
        exfat) if rig_kernel_has exfat; then mount ${ro:+-r} "$dev" "$dir"
               else mount.exfat-fuse -o "${ro:+ro,}fsname=$dev" "$dev" "$dir" >/dev/null 2>&1; fi ;;
        *) if [ -n "$ro" ]; then rig_noreplay_mount "$fs" "$dev" "$dir"; else mount "$dev" "$dir"; fi ;;
    esac
}

# Known files: a few texts, a binary of random bytes, a sub-folder and a
# name with a blank, staged in dir/wrenbolt-rig with their checksum list.
rig_stage() { # dir sumfile label
    local dir=$1 sums=$2 label=$3 i
    rm -rf "$dir"; mkdir -p "$dir/wrenbolt-rig/sub dir"
    for i in 1 2 3; do
        yes "wrenbolt rig file $i on $label" | head -c $((i * 40000)) > "$dir/wrenbolt-rig/text$i.txt"
    done
    head -c 1200000 /dev/urandom > "$dir/wrenbolt-rig/random.bin"
    echo "a file in a folder with a blank" > "$dir/wrenbolt-rig/sub dir/note one.txt"
    (cd "$dir" && find wrenbolt-rig -type f | LC_ALL=C sort | while read -r f; do sha256sum "$f"; done) > "$sums"
}

# A minimal installed system for os-prober: a loader, /boot, os-release.
rig_plant_os() { # dir name
    local dir=$1 name=$2
    mkdir -p "$dir/boot" "$dir/usr/lib64" "$dir/etc" "$dir/lib64"
    : > "$dir/lib64/ld-linux-x86-64.so.2"
    cat > "$dir/etc/os-release" <<EOF
PRETTY_NAME="$name"
NAME="${name%% *}"
ID=$(echo "${name%% *}" | tr 'A-Z' 'a-z')
EOF
}

# Checks the files under wrenbolt-rig/ of a mounted filesystem against a
# checksum list; prints what differs.
rig_verify_dir() { # dir sumfile
    (cd "$1" && sha256sum --quiet -c "$2")
}
