#!/usr/bin/env bash
# Captures the RF test page during real runs against the simulated adapter, in both languages,
# for the README and the user's guides:
#
#   tools/demo_screenshots.sh [demo program]
#
# The demo program defaults to build/bin/ZEL417xMouseRFTool-sim. Each capture runs under its own
# virtual X display in a fresh working folder whose settings file chooses the language and the
# test; the buttons are pressed where the page puts them on a 2400 x 1400 screen.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
production=''
open_button=(210 198)
start_button=(207 787)

run() {  # run <settings lines> <seconds after start> <output png...>; inside the virtual display
    local settings=$1 wait_s=$2
    shift 2
    local work main bench
    work=$(mktemp -d)
    printf '%b' "$settings" >"$work/ZEL417xMouseRFTool.temp"
    # The tool's own additions (limits, sweeps) live in a file of their own.
    [ -z "$production" ] || printf '%b' "$production" >"$work/ZEL417xMouseRFTool.production.ini"
    (cd "$work" && exec "$program") >"$work/program.log" 2>&1 &
    local pid=$!
    main=$(timeout 30 xdotool search --sync --onlyvisible --name 'ZEL417xMouseRFTool_V' | head -n 1)
    bench=$(timeout 30 xdotool search --sync --onlyvisible --name 'Simulated bench' | head -n 1)
    xdotool windowmove "$bench" 1500 900
    xdotool windowmove "$main" 0 0
    sleep 1  # the page fills itself 500 ms after the window appears
    xdotool mousemove "${open_button[@]}" click 1
    sleep 1
    xdotool mousemove "${start_button[@]}" click 1
    sleep "$wait_s"
    for out in "$@"; do
        import -window "$main" "$out"
        echo "demo_screenshots: wrote $out"
    done
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    rm -rf "$work"
}

if [ "${1:-}" = "--inner" ]; then
    program=$2
    images=$repo/docs/images
    guide=$repo/docs/guide/images
    mkdir -p "$images" "$guide"
    run 'LANGUAGE=0\n' 3 "$images/page_zh.png" "$guide/bluetooth_tx_zh.png"
    run 'LANGUAGE=1\n' 3 "$guide/bluetooth_tx_en.png"
    rx='DEV_MODE=1\nRF_24G_T_MODE=3\nRF_24G_RX_WAIT=5\nRF_24G_RX_V_MD=0\n'
    run "LANGUAGE=0\n$rx" 2.5 "$guide/rf24g_rx_zh.png"
    run "LANGUAGE=1\n$rx" 2.5 "$images/page_en.png" "$guide/rf24g_rx_en.png"
    # A Bluetooth receiver sweep over the whole band on the bench's weak channel at 2440 MHz.
    production='[bluetooth]\nrx_expected_packets=1000\n[sweep_bluetooth]\nenabled=true\nfrom=0\nto=39\nstep=1\ndwell_ms=100\n'
    run 'LANGUAGE=0\nBLUETOOTH_T_MODE=1\n' 12 "$guide/sweep_zh.png"
    run 'LANGUAGE=1\nBLUETOOTH_T_MODE=1\n' 12 "$images/sweep_en.png" "$guide/sweep_en.png"
    exit
fi

program=$(realpath "${1:-$repo/build/bin/ZEL417xMouseRFTool-sim}")
[ -x "$program" ] || { echo "demo_screenshots: $program is not a program" >&2; exit 1; }
xvfb-run -a -s "-screen 0 2400x1400x24" "$0" --inner "$program"
