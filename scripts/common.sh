# Shared by scripts/run.sh and scripts/test.sh (sourced, not run):
# installs the missing packages of scripts/packages.txt (and, for the
# tests, scripts/packages-test.txt) and builds.
# The build folder is build/ unless WRENBOLT_BUILD_DIR names another.

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${WRENBOLT_BUILD_DIR:-$root/build}

# The packages of the given lists (packages.txt when none is given),
# without comments and blank lines.
wanted_packages() {
    local lists=("$@")
    [ ${#lists[@]} -eq 0 ] && lists=(packages.txt)
    local l
    for l in "${lists[@]}"; do
        sed -e 's/#.*//' -e 's/[[:space:]]//g' "$root/scripts/$l" | grep -v '^$'
    done
}

# install_missing [list...]: installs the packages of the lists in
# scripts/ (packages.txt when none is given) that are missing.
install_missing() {
    local missing=() p
    while read -r p; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' \
            || missing+=("$p")
    done < <(wanted_packages "$@")
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "Missing packages: ${missing[*]}" >&2
        echo "Run this as root (or with sudo) to install them." >&2
        exit 1
    fi
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update
    apt-get install -y --no-install-recommends "${missing[@]}"
}

# build_wrenbolt [target...]: configures and builds (everything without
# targets).
build_wrenbolt() {
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
    if [ $# -gt 0 ]; then
        cmake --build "$build" --parallel "$(nproc)" --target "$@"
    else
        cmake --build "$build" --parallel "$(nproc)"
    fi
}
