#!/usr/bin/env bash
# Captures the main window in Chinese and in English for the user's guides:
#
#   tools/guide_screenshots.sh [program] [output folder]
#
# program defaults to build/bin/ZEL417xMouseRFTool, the output folder to docs/guide/images.
# Each capture runs the program under its own virtual X display, in a fresh working folder
# whose settings file holds only the language, so no settings of a real run leak into the
# pictures and the program's settings file lands in the temporary folder.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
screen_size=1600x1000x24
window_wait_s=30
settle_s=2  # the page fills its texts 500 ms after the window appears

capture() {  # capture <program> <language 0|1> <output png>; runs inside the virtual display
    local program=$1 language=$2 out=$3
    local work pid window
    work=$(mktemp -d)
    printf 'LANGUAGE=%s\n' "$language" >"$work/ZEL417xMouseRFTool.temp"
    (cd "$work" && exec "$program") >"$work/program.log" 2>&1 &
    pid=$!
    window=$(timeout "$window_wait_s" xdotool search --sync --onlyvisible --name ZEL417xMouseRFTool | head -n 1) || true
    if [ -z "$window" ]; then
        echo "guide_screenshots: no window of $program within ${window_wait_s} s" >&2
        cat "$work/program.log" >&2
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
        rm -rf "$work"
        return 1
    fi
    sleep "$settle_s"
    import -window "$window" "$out"
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    rm -rf "$work"
    echo "guide_screenshots: wrote $out"
}

if [ "${1:-}" = "--inner" ]; then
    shift
    capture "$@"
    exit
fi

program=$(realpath "${1:-$repo/build/bin/ZEL417xMouseRFTool}")
out_dir=$(realpath -m "${2:-$repo/docs/guide/images}")
[ -x "$program" ] || { echo "guide_screenshots: $program is not a program" >&2; exit 1; }
mkdir -p "$out_dir"

for lang in zh:0 en:1; do
    xvfb-run -a -s "-screen 0 $screen_size" "$0" --inner "$program" "${lang#*:}" "$out_dir/main_${lang%%:*}.png"
done
