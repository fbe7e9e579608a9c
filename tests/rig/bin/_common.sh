# shellcheck shell=bash
# Shared by the wrappers: the rig's drives and the real tools behind them.
. "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/../lib.sh"
RIG_DRIVES=${WRENBOLT_RIG_DEVICES:-$(rig_all_drives | sort -V | paste -sd' ')}
# The real program NAME: the first one on PATH that is not in this folder.
rig_real() {
    local p IFS=:
    for p in $PATH; do
        [ "$p" = "$RIG_BIN" ] && continue
        [ -x "$p/$1" ] && { echo "$p/$1"; return; }
    done
    for p in /usr/sbin /usr/bin /sbin /bin; do [ -x "$p/$1" ] && { echo "$p/$1"; return; }; done
    echo "$1"
}
