#!/usr/bin/env bash
# Measures how long termdemo-export takes to record the whole demo, and how that compares with
# the demo's own running time of 92.57 s.
#   tools/measure-video.sh [BUILD_DIR] [-- EXTRA VIDEO OPTIONS...]
set -euo pipefail
build=${1:-build}
shift || true
[ "${1:-}" = "--" ] && shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

file=$work/demo.mp4
for option in "$@"; do [ "$option" = --lossless ] && file=$work/demo.mkv; done
start=$(date +%s.%N)
"$build/termdemo-export" video "$@" "$file"
end=$(date +%s.%N)
frames=$(ffprobe -v error -count_packets -select_streams v:0 -show_entries stream=nb_read_packets \
    -of csv=p=0 "$file")
awk -v s="$start" -v e="$end" -v f="$frames" -v size="$(stat -c %s "$file")" 'BEGIN {
    t = e - s
    printf "%d frames in %.1f s: %.1f frames per second, %.2f x the demo'"'"'s 92.57 s; %.1f MB\n",
        f, t, f / t, t / 92.571429, size / 1e6
}'
