#!/bin/bash
# The round trip and its faults, measured on rig drives (as root).
#
# Cells: each table type (gpt, msdos with extended and logical partitions,
# 4096-byte sectors, one filesystem filling the whole drive) is backed up
# in a backup file option under a set name, the set verified, restored
# onto a blank drive of the same size, cloned drive to drive onto a blank
# larger drive and cloned from the set onto a blank drive of another size;
# and (the whole matrix) a gpt and an msdos drive restored, cloned and
# cloned from their sets onto a smaller drive (fitted) and a larger one
# (grown to fill it); every run through the runs the progress window calls
# (tests/tools/roundtrip.cpp). After each run: every file (the rig's
# checksum lists), the labels and swap UUIDs, the boot code bytes and the
# table (sfdisk -d without what must differ) against the source, and every
# other rig drive byte for byte as before.
# Faults: destination full, partclone killed, authorisation refused, the
# destination unmounted mid-run, the target drive gone, a source read
# error, Cancel; each on a backup, a restore and a clone where it applies.
# A fault passes when the run ends failed with a failed step, the tool's
# text shown, no "complete", no file outside the set's folder, no plain
# file under /dev and every other drive unchanged.
#
#   scripts/roundtrip.sh           the whole matrix
#   CUT=1 scripts/roundtrip.sh     one cell per table type and backup file
#                                  option, a fault or two per operation (ctest)
#   FITS=0 leaves the runs onto another size out.
#   KEEP=1 keeps the work folder (the tool's output of every run).
# WRENBOLT_RT_TOOL names a built wrenbolt_roundtrip (else it is built in
# build/, or WRENBOLT_BUILD_DIR).
set -uo pipefail
. "$(dirname "$0")/common.sh"
RIG="$root/tests/rig/rig"
[ "$(id -u)" = 0 ] || { echo "roundtrip: needs root (loop devices)" >&2; exit 1; }
if [ -n "${WRENBOLT_RT_TOOL:-}" ]; then
    TOOL=$(readlink -f "$WRENBOLT_RT_TOOL")
else
    build_wrenbolt wrenbolt_roundtrip >/dev/null || exit 1
    TOOL="$build/tests/tools/wrenbolt_roundtrip"
fi
# Split pieces small enough to give several pieces from these drives.
export WRENBOLT_SPLIT_MIB=${WRENBOLT_SPLIT_MIB:-1}

work=$(mktemp -d /tmp/wrenbolt-roundtrip.XXXXXX)
NAME="roundtrip-$$"
SERVED=() SERVERS=()
cleanup() {
    declare -F unserve_drives >/dev/null && unserve_drives
    "$RIG" down "$NAME" >/dev/null 2>&1 || true
    if [ -n "${KEEP:-}" ]; then echo "(kept $work)"; else rm -rf "$work"; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# ------------------------------------------------------------------ drives
lay() { # name text...
    printf '%s\n' "${@:2}" > "$work/$1.layout"
    echo "$work/$1.layout"
}
blank() { # name sector size
    lay "$1" "table empty" "sector $2" "size $3"
}
L=()
ROLE=()
add() { ROLE+=("$1"); L+=("$2"); }
add gpt "$(lay gpt 'table gpt' 'sector 512' 'size 232M' \
    'part 1 size=40M flags=esp name=EFI fs=fat32 label=EFI' \
    'part 2 size=60M name=root fs=ext4 label=root' \
    'part 3 size=40M name=data fs=ntfs label=DATA' \
    'part 4 size=40M name=old fs=ext2 label=old' \
    'part 5 size=8M name=raw fs=none' \
    'part 6 size=rest name=swap fs=swap label=swap uuid=0a1b2c3d-1111-4222-8333-444455556666')"
add msdos "$(lay msdos 'table msdos' 'sector 512' 'size 220M' \
    'part 1 kind=primary size=40M flags=boot fs=ntfs label=WINXP' \
    'part 2 kind=primary size=40M fs=ext2 label=oldboot' \
    'part 3 kind=extended size=rest' \
    'part 5 kind=logical size=50M fs=ext4 label=oldroot' \
    'part 6 kind=logical size=20M fs=swap label=oldswap uuid=1b2c3d4e-2222-4333-8444-555566667777' \
    'part 7 kind=logical size=rest fs=fat32 label=SHARED')"
add s4k "$(lay s4k 'table gpt' 'sector 4096' 'size 500M' \
    'part 1 size=1M flags=bios_grub name=bios fs=none' \
    'part 2 size=300M name=xfs fs=xfs label=xfsdata' \
    'part 3 size=120M name=btrfs fs=btrfs label=btrdata' \
    'part 4 size=rest name=exfat fs=exfat label=EXF')"
# A filesystem filling a whole drive: the panels offer no drive without a
# table as a source, so in its cell it holds the set (and is refused as a
# source); the cell's source is a small drive of its own.
add whole "$(lay whole 'table none' 'sector 512' 'size 400M' 'part 0 fs=ext4 label=wholedisk files=no')"
add wsrc "$(lay wsrc 'table gpt' 'sector 512' 'size 100M' \
    'part 1 size=50M name=data fs=ext4 label=wdata' 'part 2 size=rest name=fat fs=fat32 label=WFAT')"
for t in gpt:512:232M:264M:296M msdos:512:220M:252M:284M s4k:4096:500M:532M:564M wsrc:512:100M:132M:164M; do
    IFS=: read -r n s a b c <<<"$t"
    add "$n.r" "$(blank "$n.r" "$s" "$a")"
    add "$n.c" "$(blank "$n.c" "$s" "$b")"
    add "$n.f" "$(blank "$n.f" "$s" "$c")"
done
# Onto a drive of another size (the whole matrix only): a gpt and an
# msdos source with room to shrink, each with one smaller and one larger
# blank that every fitted run writes anew.
if [ -z "${CUT:-}" ]; then
    add fg "$(lay fg 'table gpt' 'sector 512' 'size 480M' \
        'part 1 size=40M flags=esp name=EFI fs=fat32 label=FEFI' \
        'part 2 size=200M name=root fs=ext4 label=froot' \
        'part 3 size=150M name=data fs=ntfs label=FDATA' \
        'part 4 size=rest name=swap fs=swap label=fswap uuid=3d4e5f60-4444-4555-8666-777788889999')"
    add fm "$(lay fm 'table msdos' 'sector 512' 'size 400M' \
        'part 1 kind=primary size=150M flags=boot fs=ext4 label=fmroot' \
        'part 2 kind=extended size=rest' \
        'part 5 kind=logical size=150M fs=ext4 label=fmhome' \
        'part 6 kind=logical size=rest fs=swap label=fmswap uuid=4e5f6071-5555-4666-8777-88889999aaaa')"
    add fg.s "$(blank fg.s 512 360M)"; add fg.l "$(blank fg.l 512 720M)"
    add fm.s "$(blank fm.s 512 300M)"; add fm.l "$(blank fm.l 512 600M)"
fi
# The sets of the cut fit in 1 GiB, the whole matrix's in 2 (a smaller
# drive is hashed faster after every run).
DEST_SIZE=2G; [ -n "${CUT:-}" ] && DEST_SIZE=1G
add dest "$(lay dest 'table gpt' 'sector 512' "size $DEST_SIZE" 'part 1 size=rest name=sets fs=ext4 label=sets files=no')"
# The faults' drives: a source with enough data that a step lasts, its
# copies for the read errors, a small destination, blanks to write.
add fsrc "$(lay fsrc 'table gpt' 'sector 512' 'size 300M' \
    'part 1 size=200M name=big fs=ext4 label=big' 'part 2 size=rest name=small fs=ext4 label=small')"
# The cut's faults need only the source, a blank and a target to lose:
# fewer drives, fewer hashes after every run.
if [ -z "${CUT:-}" ]; then
    add rsrc "$(lay rsrc 'table gpt' 'sector 512' 'size 300M' \
        'part 1 size=200M name=big fs=ext4 label=rbig' 'part 2 size=rest name=small fs=ext4 label=rsmall')"
    add rsrc2 "$(lay rsrc2 'table gpt' 'sector 512' 'size 300M' \
        'part 1 size=200M name=big fs=ext4 label=r2big' 'part 2 size=rest name=small fs=ext4 label=r2small')"
    add tiny "$(lay tiny 'table gpt' 'sector 512' 'size 48M' 'part 1 size=rest name=tiny fs=ext4 label=tiny files=no')"
    for n in rgone; do add "$n" "$(blank "$n" 512 332M)"; done
    add sset "$(lay sset 'table gpt' 'sector 512' 'size 300M' 'part 1 size=rest name=sets fs=ext4 label=sset files=no')"
fi
add gdest "$(lay gdest 'table gpt' 'sector 512' 'size 400M' 'part 1 size=rest name=gone fs=ext4 label=gone files=no')"
for n in ft cgone; do add "$n" "$(blank "$n" 512 332M)"; done

mapfile -t DRV < <("$RIG" up --name "$NAME" --owner $$ "${L[@]}")
[ ${#DRV[@]} = ${#L[@]} ] || { echo "roundtrip: rig up failed" >&2; exit 1; }
eval "$("$RIG" env "$NAME")"
declare -A D
for i in "${!ROLE[@]}"; do D[${ROLE[$i]}]=${DRV[$i]}; done
image_of() { awk -v d="$1" '$1 == d {print $2}' "/tmp/wrenbolt-rig/$NAME/drives"; }

# A drive that can be pulled out: its rig image served through
# tests/rig/badsectors.py (rw) and a loop device of the rig's over that;
# from then on D[role] is the served drive, O[role] the rig's own loop
# (which the runs never see). Taking it away: gone_cmd.
declare -A O H
serve_drive() { # role
    local role=$1 img mnt loop i
    img=$(image_of "${D[$role]}")
    mnt="/tmp/wrenbolt-rig/$NAME/images/served-$role"
    mkdir -p "$mnt"
    /usr/bin/python3 "$root/tests/rig/badsectors.py" "$img" "$mnt" 0 0 rw 2>"$work/served-$role.err" &
    SERVERS+=($!)
    for i in $(seq 100); do [ -e "$mnt/disk.img" ] && break; sleep 0.05; done
    loop=$(losetup -f --show -P "$mnt/disk.img") || { echo "roundtrip: no loop over $mnt/disk.img" >&2; exit 1; }
    loop=${loop#/dev/}
    # A holder of the drive as the rig's own drives have (udev would
    # otherwise re-read its table after a write and drop its partitions).
    bash -c 'exec 9<"$1"; flock -s 9; exec -a "wrenbolt-rig-lock-$2" sleep infinity' _ "/dev/$loop" "$loop" </dev/null >/dev/null 2>&1 &
    SERVED+=("$loop:$!:$mnt")
    echo "$loop $mnt/disk.img $role.served $!" >> "/tmp/wrenbolt-rig/$NAME/drives"
    partx -a "/dev/$loop" 2>/dev/null
    udevadm trigger --action=change "/dev/$loop" "/dev/$loop"p* 2>/dev/null
    udevadm settle --timeout=10 >/dev/null 2>&1
    O[$role]=${D[$role]}
    D[$role]=$loop
    H[$role]=${SERVED[-1]#*:}; H[$role]=${H[$role]%%:*}
}
unserve_drives() {
    local s loop mnt holder i
    for s in "${SERVED[@]}"; do
        loop=${s%%:*} mnt=${s#*:*:} holder=${s#*:}; holder=${holder%%:*}
        kill "$holder" 2>/dev/null
        for m in $(awk -v d="/dev/$loop" 'index($1, d) == 1 {print $2}' /proc/mounts); do umount "$m" 2>/dev/null; done
        partx -d "/dev/$loop" >/dev/null 2>&1
        udevadm settle --timeout=10 >/dev/null 2>&1
        for i in $(seq 20); do
            losetup "/dev/$loop" >/dev/null 2>&1 || break
            losetup -d "/dev/$loop" 2>/dev/null; sleep 0.25
        done
        fusermount -u "$mnt" 2>/dev/null
    done
    for s in "${SERVERS[@]}"; do kill "$s" 2>/dev/null; done
    SERVED=() SERVERS=()
}
for n in gdest cgone $([ -z "${CUT:-}" ] && echo rgone sset); do serve_drive "$n"; done

# Data that makes the fault sources' steps last a while.
for n in fsrc $([ -z "${CUT:-}" ] && echo rsrc rsrc2); do
    mkdir -p "$work/fill"
    "$RIG" mount "/dev/${D[$n]}p1" "$work/fill"
    head -c 150M /dev/urandom > "$work/fill/random.bin"
    umount "$work/fill"
done
# The baseline hashes only once the rig's own writes have settled.
sync
udevadm settle --timeout=30 >/dev/null 2>&1
sleep 2

# ------------------------------------------------------------- comparisons
part_dev() { # drive number -> device (number 0: the drive itself)
    if [ "$2" = 0 ]; then echo "$1"; else echo "${1}p$2"; fi
}
numbers_of() { # drive -> partition numbers (0 for a drive without a table)
    local n
    n=$(lsblk -nro NAME "/dev/$1" | sed -n "s/^${1}p//p")
    [ -n "$n" ] && echo "$n" || echo 0
}
ident() { # device -> "TYPE LABEL [UUID of swap]"
    local t l u=
    t=$(blkid -p -o value -s TYPE "/dev/$1" 2>/dev/null)
    l=$(blkid -p -o value -s LABEL "/dev/$1" 2>/dev/null)
    # A swap area is made anew with its UUID; its label is not in a set.
    [ "$t" = swap ] && { u=$(blkid -p -o value -s UUID "/dev/$1" 2>/dev/null); l=; }
    echo "$t|$l|$u"
}
table_of() { # drive [drop...] -> sfdisk dump, names made neutral
    local d=$1; shift
    sfdisk -d "/dev/$d" 2>/dev/null | grep -v -E "^(device|${1:-NONE}):" | sed "s#/dev/${d}p#/dev/Xp#"
}
first_start_bytes() { # drive -> bytes before its first partition (1 MiB without a table)
    local d=$1 ss st
    ss=$(blockdev --getss "/dev/$d")
    st=$(sfdisk -d "/dev/$d" 2>/dev/null | sed -n 's/.*start= *\([0-9]*\).*/\1/p' | sort -n | head -1)
    [ -n "$st" ] && echo $((st * ss)) || echo 1048576
}
bytes() { # drive from to -> sha256 of the bytes
    dd if="/dev/$1" bs=512 skip=$(($2 / 512)) count=$((($3 - $2) / 512)) status=none 2>/dev/null | sha256sum | cut -c1-16
}
boot_of() { # drive kind -> the boot code bytes a run must carry
    local d=$1 ss end
    ss=$(blockdev --getss "/dev/$d")
    end=$(first_start_bytes "$d")
    case "$2" in
    same) bytes "$d" 0 "$end" ;;   # onto a drive of the same size: the whole area
    gpt)  # the boot code, and the gap after the partition array
        echo "$(dd if="/dev/$d" bs=440 count=1 status=none | sha256sum | cut -c1-16) $(bytes "$d" $((ss * 2 + 16384)) "$end")" ;;
    dos) echo "$(dd if="/dev/$d" bs=440 count=1 status=none | sha256sum | cut -c1-16) $(bytes "$d" 512 "$end")" ;;
    esac
}
files_of() { # source target -> "" or which partitions' files, labels or swap UUIDs differ
    local s=$1 t=$2 why="" n sums
    blockdev --flushbufs "/dev/$s" "/dev/$t" 2>/dev/null
    for n in $(numbers_of "$s"); do
        sums=$("$RIG" sums "$NAME" "$(part_dev "$s" "$n")")
        if [ -s "$sums" ]; then
            "$RIG" verify "/dev/$(part_dev "$t" "$n")" "$sums" >"$work/verify.out" 2>&1 || why+=" files of p$n;"
        fi
        [ "$(ident "$(part_dev "$s" "$n")")" = "$(ident "$(part_dev "$t" "$n")")" ] || why+=" label/uuid of p$n;"
    done
    echo "$why"
}
compare() { # source target how(same|other) -> "" or what differs
    local s=$1 t=$2 how=$3 why lab kind drop=NONE
    why=$(files_of "$s" "$t")
    lab=$(sfdisk -d "/dev/$s" 2>/dev/null | sed -n 's/^label: //p')
    case "$lab" in gpt) kind=gpt ;; dos) kind=dos ;; *) kind=none ;; esac
    if [ "$kind" != none ]; then
        [ "$how" = other ] && drop="last-lba"
        [ "$(table_of "$s" "$drop")" = "$(table_of "$t" "$drop")" ] || why+=" table;"
        if [ "$how" = same ]; then
            [ "$(boot_of "$s" same)" = "$(boot_of "$t" same)" ] || why+=" boot area;"
        else
            [ "$(boot_of "$s" "$kind")" = "$(boot_of "$t" "$kind")" ] || why+=" boot code;"
        fi
    fi
    echo "$why"
}
shape_of() { # drive -> its sfdisk dump without starts, sizes and the
    # first and last usable sectors (what a fitted table keeps), names neutral
    sfdisk -d "/dev/$1" 2>/dev/null | grep -v -E '^(device|first-lba|last-lba):' |
        sed -e "s#/dev/${1}p#/dev/Xp#" -e 's/start= *[0-9]*, *//' -e 's/size= *[0-9]*, *//'
}
compare_fitted() { # source target -> "" or what differs: every file, the
    # labels and swap UUIDs, the table but for starts and sizes, the boot
    # code, the table valid and within the target
    local s=$1 t=$2 why
    why=$(files_of "$s" "$t")
    [ "$(shape_of "$s")" = "$(shape_of "$t")" ] || why+=" table;"
    sfdisk -V "/dev/$t" >/dev/null 2>&1 || why+=" table not valid;"
    [ "$(dd if="/dev/$s" bs=440 count=1 status=none | sha256sum)" = "$(dd if="/dev/$t" bs=440 count=1 status=none | sha256sum)" ] ||
        why+=" boot code;"
    echo "$why"
}
size_of() { blockdev --getsize64 "/dev/$1" 2>/dev/null || echo 0; }
hash_others() { # excluded drives... -> "drive hash" lines of the rest (in parallel)
    local d x skip
    for d in "${DRV[@]}"; do
        skip=
        for x in "$@"; do [ "$d" = "$x" ] && skip=1; done
        [ -n "$skip" ] || [ ! -b "/dev/$d" ] && continue
        # Read past the page cache: writes through a partition's device
        # leave stale pages of the whole drive's.
        (echo "$d $(dd if="/dev/$d" bs=4M iflag=direct status=none | sha1sum | cut -c1-16)" > "$work/hash.$d") &
    done
    wait
    for d in "${DRV[@]}"; do [ -f "$work/hash.$d" ] && cat "$work/hash.$d"; done
    rm -f "$work"/hash.*
}
# The drives whose hash changed between two lists.
changed() { diff <(echo "$1") <(echo "$2") | sed -n 's/^< \([^ ]*\) .*/\1/p' | tr '\n' ' '; }

# ------------------------------------------------------------------ table
PASS=0 FAIL=0 RUNS=0
printf '%-34s %-8s %-6s %8s  %s\n' cell operation result seconds notes
row() { # cell op ok secs notes
    if [ "$3" = 1 ]; then PASS=$((PASS + 1)); r=pass; else FAIL=$((FAIL + 1)); r=FAIL; fi
    printf '%-34s %-8s %-6s %8s  %s\n' "$1" "$2" "$r" "$4" "$5"
}
field() { sed -n "s/.* $1=\([^ ]*\).*/\1/p" <<<" $2"; }
quoted() { sed -n "s/.* $1=\"\([^\"]*\)\".*/\1/p" <<<" $2"; }

# One run of the tool; LINE is its result line.
tool() { # label args...
    RUNS=$((RUNS + 1))
    # The run's scan sees the drives it names and no other rig drive (the
    # rig's pkexec then refuses the rest, too).
    local a devs=""
    for a in "${@:3}"; do [[ $a =~ ^loop[0-9]+$ ]] && devs+="$a "; done
    touch "$marker"
    # No drive here carries an operating system: the rig skips os-prober
    # (about 10 s of probing every partition of the machine per run).
    LINE=$(cd "$work" && WRENBOLT_RIG_NO_OS=1 WRENBOLT_RIG_DEVICES="$devs" "$TOOL" "${@:2}" 2>"$work/run-$RUNS.err" </dev/null | grep '^result=')
    printf '%s\n' "$1: $LINE" >> "$work/runs.txt"
    SECS=$(field secs "$LINE")
}

# ------------------------------------------------------------------ cells
# table mode setname (every table, option and kind of name at least once;
# the cut: one cell per table type and per backup file option)
CELLS=(
    "gpt|none|plain"
    "msdos|comp|my backup set"
    "s4k|split|it's \"quoted\" \$(touch wrenbolt-rt-pwned); rm -rf x"
    "wsrc|both|-dash ünïcødé|whole"
)
if [ -z "${CUT:-}" ]; then
    CELLS+=(
        "gpt|both|; semicolon"
        "msdos|split|plain2"
        "s4k|none|-n"
        "wsrc|comp|\$(id)|whole"
    )
fi

marker="$work/marker"
touch "$marker"
set_ok_files() { # setname [set drive] -> files there outside the set, new since the run began
    local where="$work/look" sd=${2:-${D[dest]}}
    mkdir -p "$where"
    "$RIG" mount "/dev/$(part_dev "$sd" "$(numbers_of "$sd" | head -1)")" "$where" ro 2>/dev/null || return 0
    find "$where" -xdev -type f ! -name "$1.*" ! -path "$where/lost+found/*" -newer "$marker" -printf '%P\n'
    umount "$where"
}
strays() { # nothing written beside the sets since the run began: under
    # /dev, in our drives' mount folders on the root filesystem (other
    # tests' folders there are theirs), no command of a set name run
    local d
    find /dev -type f -newer "$marker" 2>/dev/null | head -3
    for d in "${DRV[@]}"; do
        find /mnt/wrenbolt -maxdepth 1 \( -name "$d" -o -name "${d}p*" \) -print0 2>/dev/null |
            xargs -0 -r -I{} find {} -xdev -type f -newer "$marker" 2>/dev/null | head -3
    done
    [ -e "$work/wrenbolt-rt-pwned" ] && echo "$work/wrenbolt-rt-pwned"
}

cell_n=0
pieces_of() { # setname drive -> the number of split pieces of its images
    mkdir -p "$work/look"
    "$RIG" mount "/dev/$(part_dev "$2" "$(numbers_of "$2" | head -1)")" "$work/look" ro 2>/dev/null || { echo 0; return; }
    find "$work/look" -name "$1.*.[0-9]*" | wc -l
    umount "$work/look"
}
second_pieces_of() { # setname drive -> the number of images cut in more than one piece
    mkdir -p "$work/look"
    "$RIG" mount "/dev/$(part_dev "$2" "$(numbers_of "$2" | head -1)")" "$work/look" ro 2>/dev/null || { echo 0; return; }
    find "$work/look" -name "$1.*.01" | wc -l
    umount "$work/look"
}
# NOCELLS=1 runs the faults only, FAULTS="b-gone r-gone" only those.
[ -n "${NOCELLS:-}" ] && CELLS=()
for c in "${CELLS[@]}"; do
    IFS='|' read -r tab mode set sd <<<"$c"
    sd=${D[${sd:-dest}]}
    cell_n=$((cell_n + 1))
    src=${D[$tab]}
    # (the first 18 characters of the quoted name, not bytes: no character cut in two)
    shown=$(printf '%q' "$set")
    label="$cell_n $tab/$mode/${shown:0:18}"

    if [ "$sd" = "${D[whole]}" ]; then
        # The drive without a table as a source: refused, nothing written.
        for op in backup clone; do
            before=$(hash_others)
            if [ $op = backup ]; then tool "$label" backup "$sd" "${D[dest]}" none refused; else tool "$label" clone "$sd" "${D[wsrc.c]}"; fi
            ok=1 notes=" has no partition table"
            [ "$(field result "$LINE")" = refused ] || { ok=0; notes=" not refused: $(field result "$LINE");"; }
            [ "$before" = "$(hash_others)" ] || { ok=0; notes+=" drives changed;"; }
            row "$cell_n whole drive as source" $op $ok 0 "$notes"
        done
    fi

    before=$(hash_others "$sd")
    tool "$label" backup "$src" "$sd" "$mode" "$set"
    ok=1 notes=""
    [ "$(field result "$LINE")" = complete ] || { ok=0; notes+=" $(quoted message "$LINE") $(quoted text "$LINE" | cut -c1-160);"; }
    after=$(hash_others "$sd")
    [ "$before" = "$after" ] || { ok=0; notes+=" other drives changed: $(changed "$before" "$after");"; }
    [ -z "$(set_ok_files "$set" "$sd")" ] || { ok=0; notes+=" files outside the set: $(set_ok_files "$set" "$sd" | head -2 | tr '\n' ' ');"; }
    [ -z "$(strays)" ] || { ok=0; notes+=" strays: $(strays | tr '\n' ' ');"; }
    if [ "$mode" = split ] || [ "$mode" = both ]; then
        pieces=$(pieces_of "$set" "$sd")
        [ "$(second_pieces_of "$set" "$sd")" -ge 1 ] || { ok=0; notes+=" no image in several pieces;"; }
        notes+=" ${pieces:-0} pieces"
    fi
    row "$label" backup $ok "$SECS" "$notes"

    tool "$label" verify "$sd" "$set"
    ok=1 notes=""
    [ "$(field result "$LINE")" = complete ] || { ok=0; notes+=" $(quoted message "$LINE") $(quoted text "$LINE" | cut -c1-160);"; }
    row "$label" verify $ok "$SECS" "$notes"

    for op in restore clone clonef; do
        case $op in restore) t=${D[$tab.r]} how=same ;; clone) t=${D[$tab.c]} how=other ;; clonef) t=${D[$tab.f]} how=other ;; esac
        before=$(hash_others "$sd" "$t")
        if [ $op = clone ]; then tool "$label" clone "$src" "$t"; else tool "$label" $op "$sd" "$set" "$t"; fi
        ok=1 notes=""
        [ "$(field result "$LINE")" = complete ] || { ok=0; notes+=" $(quoted message "$LINE") $(quoted text "$LINE" | cut -c1-160);"; }
        after=$(hash_others "$sd" "$t")
        [ "$before" = "$after" ] || { ok=0; notes+=" other drives changed: $(changed "$before" "$after");"; }
        why=$(compare "$src" "$t" "$how")
        [ -z "$why" ] || { ok=0; notes+="$why"; }
        [ -z "$(strays)" ] || { ok=0; notes+=" strays: $(strays | tr '\n' ' ');"; }
        row "$label" $op $ok "$SECS" "$notes"
    done
done

# -------------------------------------------------- onto another size
# Each source backed up once, then restored, cloned drive to drive and
# cloned from the set onto its smaller blank (the layout fitted) and onto
# its larger one (grown to fill it): every file, label and identity kept,
# the table's shape kept, a partition that grows larger than the source's.
# FITS=0 leaves them out.
if [ -z "${CUT:-}" ] && [ "${FITS:-1}" != 0 ]; then
    mkdir -p "$work/scratch"
    for tab in fg fm; do
        src=${D[$tab]}
        tool "fit $tab" backup "$src" "${D[dest]}" comp "fit-$tab"
        [ "$(field result "$LINE")" = complete ] || { row "fit $tab" backup 0 "$SECS" " $(quoted message "$LINE")"; continue; }
        for size in s l; do
            t=${D[$tab.$size]}
            if [ $size = s ]; then export WRENBOLT_RT_FIT=fit; where="onto smaller"; else export WRENBOLT_RT_FIT=grow; where="onto larger"; fi
            export WRENBOLT_RT_SCRATCH="$work/scratch"
            for op in restore clone clonef; do
                before=$(hash_others "${D[dest]}" "$t")
                if [ $op = clone ]; then tool "fit $tab $where" clone "$src" "$t"; else tool "fit $tab $where" $op "${D[dest]}" "fit-$tab" "$t"; fi
                ok=1 notes=""
                [ "$(field result "$LINE")" = complete ] || { ok=0; notes+=" $(quoted message "$LINE") $(quoted text "$LINE" | cut -c1-160);"; }
                after=$(hash_others "${D[dest]}" "$t")
                [ "$before" = "$after" ] || { ok=0; notes+=" other drives changed: $(changed "$before" "$after");"; }
                why=$(compare_fitted "$src" "$t")
                [ -z "$why" ] || { ok=0; notes+="$why"; }
                # the second partition (root) shrunk onto the smaller drive, grown onto the larger
                a=$(size_of "$(part_dev "$src" 2)") b=$(size_of "$(part_dev "$t" 2)")
                [ $tab = fm ] && { a=$(size_of "$(part_dev "$src" 5)") b=$(size_of "$(part_dev "$t" 5)"); }
                if [ $size = s ]; then [ "$b" -lt "$a" ] || { ok=0; notes+=" not shrunk;"; }
                else [ "$b" -gt "$a" ] || { ok=0; notes+=" not grown;"; }; fi
                notes+=" $((a / 1048576)) -> $((b / 1048576)) MiB"
                [ -z "$(ls -A "$work/scratch")" ] || { ok=0; notes+=" scratch left: $(ls "$work/scratch" | head -2 | tr '\n' ' ');"; }
                [ -z "$(strays)" ] || { ok=0; notes+=" strays: $(strays | tr '\n' ' ');"; }
                row "fit $tab $where" $op $ok "$SECS" "$notes"
            done
        done
        unset WRENBOLT_RT_FIT WRENBOLT_RT_SCRATCH
    done
fi

# ------------------------------------------------------------------ faults
# A failed run as the faults must end: the result failed, a failed step,
# the tool's text (pattern) shown, no "complete", nothing outside the set,
# nothing under /dev, the drives but the written one unchanged.
judge_fault() { # label op pattern setname before excluded...
    local label=$1 op=$2 pat=$3 set=$4 before=$5 ok=1 notes="" text
    shift 5
    text=$(quoted text "$LINE")
    [ "$(field result "$LINE")" != complete ] || { ok=0; notes+=" result complete;"; }
    [ "$(field failedrows "$LINE")" -ge 1 ] 2>/dev/null || { ok=0; notes+=" no failed step;"; }
    grep -qiw complete <<<"$(quoted message "$LINE") $(quoted caption "$LINE")" && { ok=0; notes+=" says complete;"; }
    grep -qiE "$pat" <<<"$text" || { ok=0; notes+=" tool text missing ($pat): $(cut -c1-100 <<<"$text");"; }
    [ -z "$FAULT_ASKED" ] || [ "$(field fault "$LINE")" = done ] || { ok=0; notes+=" fault never done;"; }
    [ -z "$set" ] || [ -z "$(set_ok_files "$set")" ] || { ok=0; notes+=" files outside the set;"; }
    [ -z "$(strays)" ] || { ok=0; notes+=" strays: $(strays | tr '\n' ' ');"; }
    after=$(hash_others "$@")
    [ "$before" = "$after" ] || { ok=0; notes+=" other drives changed: $(changed "$before" "$after");"; }
    [ $ok = 1 ] && notes=" $(grep -oiE "$pat" <<<"$text" | head -1)"
    row "$label" "$op" $ok "$SECS" "$notes"
}
unset_fault() { unset WRENBOLT_RT_FAULT WRENBOLT_RT_CMD WRENBOLT_RT_AT WRENBOLT_RIG_REFUSE; }
fault() { # label op pattern setname excluded-drives -- tool args...
    local label=$1 op=$2 pat=$3 set=$4 ex=() before
    shift 4
    while [ "$1" != -- ]; do ex+=("$1"); shift; done
    shift
    before=$(hash_others "${ex[@]}")
    FAULT_ASKED=${WRENBOLT_RT_FAULT:-}
    tool "$label" "$@"
    unset_fault
    judge_fault "$label" "$op" "$pat" "$set" "$before" "${ex[@]}"
}
skip() { printf '%-34s %-8s %-6s %8s  %s\n' "$1" "$2" skip - "$3"; }
gone_cmd() { # served role -> a shell line that takes its drive away: every
    # further read, write and flush fails, and the loop device is detached
    # (its holder ended first, so the partitions go at once, as on a drive
    # pulled out; the run's own open devices still delay that)
    echo "kill ${H[$1]}; touch '$(image_of "${O[$1]}").gone'; losetup -d /dev/${D[$1]}"
}
readerr_cmd() { # drive -> a shell line after which reading its data fails
    local img; img=$(image_of "$1")
    echo "truncate -s 20M '$img'; losetup -c /dev/$1"
}

fs=${D[fsrc]} dest=${D[dest]}
# A good set of the fault source for the restores.
tool "fault set" backup "$fs" "$dest" comp fset
[ "$(field result "$LINE")" = complete ] || echo "roundtrip: the faults' set failed: $LINE" >&2

ALL_FAULTS=(b-kill b-gone r-auth c-gone)
[ -z "${CUT:-}" ] && ALL_FAULTS=(b-full b-kill b-auth b-unmount b-gone b-readerr b-cancel
    r-kill r-auth r-unmount r-readerr r-gone c-kill c-auth c-gone c-readerr)
[ -n "${FAULTS:-}" ] && read -ra ALL_FAULTS <<<"$FAULTS"
for f in "${ALL_FAULTS[@]}"; do
    case $f in
    b-full) fault "fault: destination full" backup "No space left" bfull "${D[tiny]}" -- \
        backup "$fs" "${D[tiny]}" none bfull ;;
    b-kill) export WRENBOLT_RT_FAULT=kill
        fault "fault: partclone killed" backup "exit status 137|Killed" bkill "$dest" -- backup "$fs" "$dest" none bkill ;;
    b-auth) export WRENBOLT_RIG_REFUSE='partclone.ext4 *'
        fault "fault: not authorized" backup "Not authorized" bauth "$dest" -- backup "$fs" "$dest" comp bauth ;;
    b-unmount) export WRENBOLT_RT_FAULT=cmd WRENBOLT_RT_AT=between WRENBOLT_RT_CMD="umount -l /mnt/wrenbolt/${dest}p1"
        fault "fault: destination unmounted" backup "no longer mounted" bunm "$dest" -- backup "$fs" "$dest" none bunm ;;
    b-gone) export WRENBOLT_RT_FAULT=cmd WRENBOLT_RT_CMD="$(gone_cmd gdest)"
        fault "fault: destination drive gone" backup "Input/output error" "" "${D[gdest]}" "${O[gdest]}" -- backup "$fs" "${D[gdest]}" none bgone ;;
    b-readerr) export WRENBOLT_RT_FAULT=cmd WRENBOLT_RT_CMD="$(readerr_cmd "${D[rsrc]}")"
        fault "fault: source read error" backup "sectors that cannot be read|bitmap error|Input/output error|I/O error" brerr "$dest" "${D[rsrc]}" -- backup "${D[rsrc]}" "$dest" none brerr ;;
    b-cancel) export WRENBOLT_RT_FAULT=cancel
        fault "fault: cancel" backup "cancel" bcancel "$dest" -- backup "$fs" "$dest" none bcancel ;;
    r-kill) export WRENBOLT_RT_FAULT=kill
        fault "fault: partclone killed" restore "exit status 137|Killed" fset "$dest" "${D[ft]}" -- restore "$dest" fset "${D[ft]}" ;;
    r-auth) export WRENBOLT_RIG_REFUSE='partclone.ext4 *'
        fault "fault: not authorized" restore "Not authorized" fset "$dest" "${D[ft]}" -- restore "$dest" fset "${D[ft]}" ;;
    r-unmount) export WRENBOLT_RT_FAULT=cmd WRENBOLT_RT_AT=between WRENBOLT_RT_CMD="umount -l /mnt/wrenbolt/${dest}p1"
        fault "fault: set's drive unmounted" restore "No such file or directory|no longer mounted" fset "$dest" "${D[ft]}" -- restore "$dest" fset "${D[ft]}" ;;
    r-readerr) # a set on a drive that goes while the restore reads it
        tool "fault set on a drive to pull" backup "$fs" "${D[sset]}" none sset
        [ "$(field result "$LINE")" = complete ] || echo "roundtrip: the set to pull failed: $LINE" >&2
        export WRENBOLT_RT_FAULT=cmd WRENBOLT_RT_CMD="$(gone_cmd sset)"
        fault "fault: set's read error" restore "read image_hdr error|Input/output error" "" "${D[sset]}" "${O[sset]}" "${D[ft]}" -- restore "${D[sset]}" sset "${D[ft]}" ;;
    r-gone) export WRENBOLT_RT_FAULT=cmd WRENBOLT_RT_CMD="$(gone_cmd rgone)"
        fault "fault: target drive gone" restore "went from .* while it was written|Input/output error" fset "$dest" "${D[rgone]}" "${O[rgone]}" -- restore "$dest" fset "${D[rgone]}" ;;
    c-kill) export WRENBOLT_RT_FAULT=kill
        fault "fault: partclone killed" clone "exit status 137|Killed" "" "$dest" "${D[ft]}" -- clone "$fs" "${D[ft]}" ;;
    c-auth) export WRENBOLT_RIG_REFUSE='partclone.ext4 *'
        fault "fault: not authorized" clone "Not authorized" "" "$dest" "${D[ft]}" -- clone "$fs" "${D[ft]}" ;;
    c-gone) export WRENBOLT_RT_FAULT=cmd WRENBOLT_RT_CMD="$(gone_cmd cgone)"
        fault "fault: target drive gone" clone "went from .* while it was written|Input/output error" "" "$dest" "${D[cgone]}" "${O[cgone]}" -- clone "$fs" "${D[cgone]}" ;;
    c-readerr) export WRENBOLT_RT_FAULT=cmd WRENBOLT_RT_CMD="$(readerr_cmd "${D[rsrc2]}")"
        fault "fault: source read error" clone "sectors that cannot be read|bitmap error|Input/output error|I/O error" "" "$dest" "${D[ft]}" "${D[rsrc2]}" -- clone "${D[rsrc2]}" "${D[ft]}" ;;
    esac
done
if [ -z "${CUT:-}" ]; then
    skip "fault: destination full" restore "the target is the destination: one too small is refused before writing"
    skip "fault: destination full" clone "as for restore: a too small target is refused before writing"
    skip "fault: cancel" restore "restores and clones have no Cancel"
fi
echo "(read errors: no device-mapper on this kernel; a backup's or clone's source loop is cut short under the run, a restore's set is on a drive that is pulled)"
echo "(cells: ${#CELLS[@]} of table x option x name; split pieces of ${WRENBOLT_SPLIT_MIB} MiB)"
echo "$PASS passed, $FAIL failed"
[ "$FAIL" = 0 ]
