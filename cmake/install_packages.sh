#!/bin/sh
# Installs the Debian packages a make target needs, never letting apt remove one.
#
#   install_packages.sh need PACKAGE...
#       Installs the missing ones. When apt would remove any package to do so, installs
#       nothing and stops with the conflict and what to do.
#   install_packages.sh server NAME MARK_DIR... -- PACKAGE...
#       The packages of a sound server that tests start privately. When apt would remove a
#       package of the machine's (a desktop's own sound server, say), they are left out and
#       MARK_DIR/not-run/NAME says why, so that the server's tests report themselves as not
#       run; otherwise they are installed and the mark is removed.
set -eu

mode=$1
shift
if [ "$mode" = server ]; then
    name=$1
    shift
    dirs=
    while [ "$1" != -- ]; do
        dirs="$dirs $1"
        shift
    done
    shift
fi

missing=
for package in "$@"; do
    dpkg-query -W -f='${Status}\n' "$package" 2>/dev/null | grep -q 'install ok installed' ||
        missing="$missing $package"
done

sudo=
[ "$(id -u)" -eq 0 ] || sudo=sudo

mark() {
    for dir in $dirs; do
        if [ -n "$1" ]; then
            mkdir -p "$dir/not-run"
            printf '%s\n' "$1" >"$dir/not-run/$name"
        else
            rm -f "$dir/not-run/$name"
        fi
    done
}

if [ -z "$missing" ]; then
    [ "$mode" = server ] && mark ""
    exit 0
fi

$sudo apt-get update -q >/dev/null || echo "warning: apt-get update failed; using the package lists as they are" >&2
removed=$(LC_ALL=C apt-get install -s -q --no-install-recommends $missing |
    sed -n 's/^Remv \([^ ]*\).*/\1/p' | tr '\n' ' ')
if [ -n "$removed" ]; then
    if [ "$mode" = server ]; then
        reason="installing$missing would remove ${removed% } (the machine's own packages), so the tests through a private $name were not run"
        echo "note: $reason" >&2
        mark "$reason"
        exit 0
    fi
    echo "error: installing$missing would make apt remove: ${removed% }." >&2
    echo "Nothing was installed. Install those packages yourself once they no longer conflict" >&2
    echo "(see \`apt-get install -s$missing\`), or build in a container or virtual machine." >&2
    exit 1
fi

echo "Installing:$missing"
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-remove --no-install-recommends $missing
[ "$mode" = server ] && mark ""
exit 0
