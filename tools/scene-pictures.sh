#!/usr/bin/env bash
# Makes the README's picture of the seven scenes: one frame of each scene, taken after a second of
# frames at 60 per second so the scenes that move over time have settled.
#   tools/scene-pictures.sh [BUILD_DIR] [OUT_DIR]
set -euo pipefail
build=${1:-build}
out=${2:-docs}
size=160x45 # wide enough for the finale's four texts to stay on one line each
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

pictures=()
for scene in 1:8 2:18 3:30 4:46 5:56 6:70 7:87; do
    n=${scene%%:*}
    t=${scene#*:}
    times=$(awk -v t="$t" 'BEGIN { for (i = 0; i <= 60; i++) printf "%.4f ", t - 1 + i / 60 }')
    # shellcheck disable=SC2086
    "$build/termdemo-export" frames --size "$size" --format ppm $times >"$work/scene$n.ppm"
    convert "$work/scene$n.ppm[60]" -scale 150% "$work/scene$n.png"
    pictures+=("$work/scene$n.png")
done
# Two rows, scenes 1 to 4 above 5 to 7, with a black gap between the pictures.
row() { convert "$@" -background black -splice 8x0 +append -chop 8x0 +repage png:-; }
row "${pictures[@]:0:4}" >"$work/top.png"
row "${pictures[@]:4:3}" >"$work/bottom.png"
convert "$work/top.png" "$work/bottom.png" -background black -gravity north -splice 0x8 -append \
    -gravity north -chop 0x8 +repage "$out/scenes.png"
echo "$out/scenes.png"
