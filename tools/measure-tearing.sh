#!/bin/sh
# Counts torn screenshots of the plasma and the tunnel at 200 x 60 cells in real terminals
# under Xvfb (24-bit depth): kitty, which shows a frame bracketed for synchronized output as
# one update, and xterm, which does not know the brackets. `make measure-tearing` installs
# what it needs and runs it.
#
#   tools/measure-tearing.sh BUILD_DIR OUT_DIR [TERMINAL...]
#
# For each terminal (default: kitty xterm) the demo runs through termdemo-tear-count's relay,
# which records OUT_DIR/TERMINAL.rec, and the count is printed. In xterm, its own recording is
# then replayed with every 10th frame held whole: those screenshots must all count as whole,
# which they cannot where the terminal shows anything the frames do not (a stray character of
# a sequence it does not know). Then, as the positive control,
# xterm's recording (or the one TORN_SOURCE names) is replayed in kitty without its brackets,
# every 10th frame torn on purpose and held: the screenshots taken while one is held must all
# count as torn.
set -eu

build=$1
out=$2
shift 2
[ $# -gt 0 ] || set -- kitty xterm
tool=$(realpath "$build/termdemo-tear-count")
demo=$(realpath "$build/termdemo")
mkdir -p "$out"
out=$(realpath "$out")

display=:$((90 + $$ % 9))
Xvfb "$display" -screen 0 1920x1200x24 -nolisten tcp >"$out/xvfb.log" 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true' EXIT INT TERM
export DISPLAY="$display"
for _ in $(seq 50); do
    [ -e "/tmp/.X11-unix/X${display#:}" ] && break
    sleep 0.1
done

# Runs `termdemo-tear-count ARGUMENT...` inside TERMINAL at 200 x 60 cells, no padding.
in_terminal() {
    terminal=$1
    shift
    case $terminal in
    kitty)
        # Software OpenGL: there is no graphics card.
        LIBGL_ALWAYS_SOFTWARE=1 kitty --config NONE -o font_family='DejaVu Sans Mono' \
            -o font_size=6 -o window_padding_width=0 -o remember_window_size=no \
            -o initial_window_width=200c -o initial_window_height=60c \
            -o enable_audio_bell=no -o confirm_os_window_close=0 \
            "$tool" "$@" 2>>"$out/kitty.log"
        ;;
    xterm)
        xterm -geometry 200x60+0+0 -b 0 -fa 'DejaVu Sans Mono' -fs 6 -bc +sb \
            -xrm 'XTerm*directColor: true' -e "$tool" "$@" 2>>"$out/xterm.log"
        ;;
    *)
        echo "unknown terminal: $terminal" >&2
        exit 2
        ;;
    esac
}

for terminal in "$@"; do
    in_terminal "$terminal" relay "$out/$terminal.rec" -- "$demo"
    "$tool" count "$out/$terminal.rec"
    if [ "$terminal" = xterm ]; then
        in_terminal xterm replay "$out/xterm.rec" "$out/xterm-paused.rec" --pause-every 10
        "$tool" count "$out/xterm-paused.rec"
    fi
done

source=${TORN_SOURCE:-$out/xterm.rec}
case " $* " in
*" kitty "*)
    if [ -f "$source" ]; then
        in_terminal kitty replay "$source" "$out/kitty-torn.rec" --tear-every 10
        "$tool" count "$out/kitty-torn.rec"
    fi
    ;;
esac
