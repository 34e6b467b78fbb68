#!/usr/bin/env bash
# Makes the README's animated preview: two and a half seconds of each of the seven scenes, recorded with
# `termdemo-export video --lossless` and joined into one looping animated WebP.
#   tools/preview.sh [BUILD_DIR] [OUT_FILE]
set -euo pipefail
build=${1:-build}
out=${2:-docs/preview.webp}
size=100x28 # 800 x 448 pixels
fps=20
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The start of each excerpt: past the flash of its scene's start, where the scene is busiest.
starts=(6 16.5 30 46 56 70 86)
: >"$work/list.txt"
for i in "${!starts[@]}"; do
    from=${starts[$i]}
    to=$(awk -v t="$from" 'BEGIN { print t + 2.5 }')
    "$build/termdemo-export" video --size "$size" --fps "$fps" --from "$from" --to "$to" \
        --lossless "$work/scene$i.mkv"
    echo "file '$work/scene$i.mkv'" >>"$work/list.txt"
done
mkdir -p "$(dirname "$out")"
ffmpeg -v error -y -f concat -safe 0 -i "$work/list.txt" -an -c:v libwebp_anim -lossless 0 \
    -quality 75 -compression_level 6 -loop 0 "$out"
echo "$out: $(stat -c %s "$out") bytes"
