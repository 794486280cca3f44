#!/usr/bin/env bash
# Captures the RF test page during real runs against the simulated adapter, in both languages,
# for the README and the user's guides:
#
#   tools/demo_screenshots.sh [demo program]
#   tools/demo_screenshots.sh --station [demo program]   the station view only
#   tools/demo_screenshots.sh --calibration [demo program]   the calibrated station only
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

# Once the demo's windows show: the tool's window at 1600 x 1000 in the corner, the bench aside,
# then the station tab and Start all. Sets `main` to the tool's window.
station_start_all() {
    local bench
    main=$(timeout 30 xdotool search --sync --onlyvisible --name 'ZEL417xMouseRFTool_V' | head -n 1)
    bench=$(timeout 30 xdotool search --sync --onlyvisible --name 'Simulated bench' | head -n 1)
    xdotool windowmove "$bench" 1700 900
    xdotool windowsize "$main" 1600 1000
    xdotool windowmove "$main" 0 0
    sleep 1.5
    xdotool mousemove "${station_tab[@]}" click 1
    sleep 1.5
    xdotool mousemove "${start_all_button[@]}" click 1
}

# The station view on a 1600 x 1000 window: a row of 8 adapters (the 3rd hears too little and
# fails), a plan whose receiver step takes turns at the one reference, Start all, and the capture
# while the first slots have their verdicts and the others are in test or wait for the reference.
station() {  # station <language> <output png...>; inside the virtual display
    local language=$1
    shift
    local work main
    work=$(mktemp -d)
    printf 'LANGUAGE=%s\n' "$language" >"$work/ZEL417xMouseRFTool.temp"
    cat >"$work/station_plan.json" <<'PLAN'
{"steps": [
  {"name": "Tx burst", "mode": "bt_tx", "params": {"packets": 200}},
  {"name": "Rx PER", "mode": "bt_rx", "params": {"expected_packets": 1000}, "duration_ms": 1500,
   "uses": "reference_tx", "limits": {"per_max_percent": 10}},
  {"name": "2.4G carrier", "mode": "24g_carrier", "duration_ms": 500}]}
PLAN
    printf '[station]\nplan=%s\n' "$work/station_plan.json" >"$work/ZEL417xMouseRFTool.production.ini"
    (cd "$work" && RFTOOL_DEMO_ROW=8:3 exec "$program") >"$work/program.log" 2>&1 &
    local pid=$!
    station_start_all
    # The slots take turns at the reference in no set order: wait for the failing one's red verdict,
    # and try again when by then no slot is in test any more.
    local probe=$work/probe.png tries=0 shown=1
    while [ "$tries" -lt 40 ]; do
        sleep 0.5
        tries=$((tries + 1))
        import -window "$main" "$probe"
        if has_colour "$probe" "${third_verdict[@]}" 'rgb(200,0,0)' 0; then
            has_colour "$probe" "${tiles_area[@]}" 'rgb(52,152,215)' 10 || shown=0
            break
        fi
    done
    # The failing slot's log below the tiles.
    xdotool mousemove "${third_tile[@]}" click 1
    xdotool mousemove 1590 990
    sleep 1.5
    for out in "$@"; do
        import -window "$main" "$out"
        echo "demo_screenshots: wrote $out"
    done
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    rm -rf "$work"
    [ "$shown" = 1 ]
}
has_colour() {  # has_colour <png> <crop geometry> <colour> <fuzz %>
    convert "$1" -crop "$2" -fuzz "$4%" -fill black +opaque "$3" -format '%[fx:maxima]' info: | grep -qv '^0$'
}
station_tab=(110 32)
start_all_button=(47 125)
third_tile=(1000 330)
third_verdict=(300x60+850+205)
tiles_area=(1600x450+0+150)

# A calibrated station: a row of 8 golden units calibrates its slots (the 1st place has a weak
# channel, so its golden unit fails), then checks them after the 3rd place's path lost 3 dB at
# 2440 MHz; production units are then tested through the offsets: the 1st and 3rd slots refuse
# them. Captured in both languages with the 3rd slot's offsets window.
calibration_demo() {  # calibration_demo <work folder> <RFTOOL_DEMO_CALIBRATION>; starts the demo
    (cd "$1" && RFTOOL_DEMO_ROW=8 RFTOOL_DEMO_CALIBRATION=$2 exec "$program") >"$1/program.log" 2>&1 &
    demo_pid=$!
    station_start_all
}
calibration_end() {
    kill "$demo_pid" 2>/dev/null || true
    wait "$demo_pid" 2>/dev/null || true
}
calibration() {  # inside the virtual display
    local base language name work offsets
    base=$(mktemp -d)
    cat >"$base/station_plan.json" <<'PLAN'
{"steps": [
  {"name": "Rx PER", "mode": "bt_rx", "params": {"channel": 19, "expected_packets": 1000, "read_rssi": 1},
   "duration_ms": 1500, "limits": {"per_max_percent": 10, "rssi_min_dbm": -60, "rssi_max_dbm": -30}}]}
PLAN
    # The golden unit reads -40 dBm on every channel of the reference fixture.
    local reference
    reference=$(for channel in $(seq 0 39); do printf '%d:-40.00:0.0;' $((2402 + 2 * channel)); done)
    printf '%s\n' '[station]' "plan=$base/station_plan.json" '[golden_units]' '1\mac=AA BB CC DD EE 01' \
        '1\name=Golden A' '1\per_max_percent=10' "1\\reference=\"${reference%;}\"" 'size=1' '[calibration]' \
        'every_hours=8' 'shift_starts="06:00,14:00,22:00"' 'every_units=200' 'drift_max_db=2' \
        '[calibration_sweep]' 'from=0' 'to=39' 'step=1' 'dwell_ms=100' >"$base/ZEL417xMouseRFTool.production.ini"
    printf 'LANGUAGE=1\n' >"$base/ZEL417xMouseRFTool.temp"
    calibration_demo "$base" golden
    sleep 20
    calibration_end
    calibration_demo "$base" drift
    sleep 15
    calibration_end
    for language in 0 1; do
        name=$([ "$language" = 0 ] && echo zh || echo en)
        work=$(mktemp -d)
        cp -a "$base/." "$work/"
        printf 'LANGUAGE=%s\n' "$language" >"$work/ZEL417xMouseRFTool.temp"
        calibration_demo "$work" units
        sleep 6
        import -window "$main" "$repo/docs/images/calibration_$name.png"
        cp "$repo/docs/images/calibration_$name.png" "$repo/docs/guide/images/calibration_$name.png"
        xdotool mousemove "${third_offsets_button[@]}" click 1
        offsets=$(timeout 10 xdotool search --sync --onlyvisible --name "$([ "$language" = 0 ] && echo '校准偏移' || echo 'Calibration offsets')" | head -n 1)
        sleep 1.5
        import -window "$offsets" "$repo/docs/guide/images/calibration_offsets_$name.png"
        echo "demo_screenshots: wrote calibration_$name.png and calibration_offsets_$name.png"
        calibration_end
        rm -rf "$work"
    done
    rm -rf "$base"
}
third_offsets_button=(941 426)

if [ "${1:-}" = "--inner-calibration" ]; then
    program=$2
    mkdir -p "$repo/docs/images" "$repo/docs/guide/images"
    calibration
    exit
fi

if [ "${1:-}" = "--inner-station" ]; then
    program=$2
    mkdir -p "$repo/docs/images" "$repo/docs/guide/images"
    for language in 0 1; do
        name=$([ "$language" = 0 ] && echo zh || echo en)
        for _ in 1 2 3; do
            station "$language" "$repo/docs/images/station_$name.png" "$repo/docs/guide/images/station_$name.png" &&
                break
        done
    done
    exit
fi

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

inner=--inner
if [ "${1:-}" = "--station" ]; then
    inner=--inner-station
    shift
elif [ "${1:-}" = "--calibration" ]; then
    inner=--inner-calibration
    shift
fi
program=$(realpath "${1:-$repo/build/bin/ZEL417xMouseRFTool-sim}")
[ -x "$program" ] || { echo "demo_screenshots: $program is not a program" >&2; exit 1; }
xvfb-run -a -s "-screen 0 2400x1400x24" "$0" "$inner" "$program"
