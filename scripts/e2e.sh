#!/usr/bin/env bash
# The real OrvR in a real X window against orv-sim: start, measure, copy the chart through
# the pop-up menu, toggle the look, close through the window manager, start again in German.
# Usage: scripts/e2e.sh BIN_DIR SHOT_DIR
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=$(cd "${1:-$root/build/bin}" && pwd)
shots=${2:-$root/build/e2e-shots}
mkdir -p "$shots"
shots=$(cd "$shots" && pwd)
"$root/scripts/deps.sh" test

fail() {
    echo "e2e: FAILED: $*" >&2
    if [ -n "${DISPLAY:-}" ]; then
        import -window root "$shots/e2e-failed.png" 2>/dev/null &&
            echo "e2e: the screen then: $shots/e2e-failed.png" >&2
    fi
    [ -f "$work/sim.log" ] && tail -n 20 "$work/sim.log" >&2
    [ -f "$work/orvr.log" ] && tail -n 20 "$work/orvr.log" >&2
    exit 1
}

work=$(mktemp -d)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# A display of our own, with a window manager so the window has a frame and a close button.
# Xvfb picks a free display number itself, so a display someone else runs is never used.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb chose no display"
display=:$(head -n 1 "$work/display")
export DISPLAY=$display
# The test suite runs the window tests offscreen; this check needs the real window.
export QT_QPA_PLATFORM=xcb
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
xdpyinfo >/dev/null 2>&1 || fail "Xvfb did not start on $display"
openbox >"$work/openbox.log" 2>&1 &
pids+=($!)
sleep 1

# The simulator on a loopback address of its own (127.0.0.2 and up), so a simulator that a
# user runs on 127.0.0.1:49198 is left alone; the program is pointed there by its settings.
# shellcheck source=scripts/loopback-sim.sh
. "$root/scripts/loopback-sim.sh"
# shellcheck source=scripts/x11-window.sh
. "$root/scripts/x11-window.sh"
start_sim "$bin" "$work/sim.log" --busy-ms 1500 --points 2000 --store "$work" ||
    fail "orv-sim found no free loopback address"
pids+=("$sim_pid")
echo "e2e: orv-sim on $sim_ip:49198"

# Scratch copies of the program's directory with the shipped language file: one with no
# settings file for the fresh start, one whose settings point at the simulator.
fresh=$work/fresh
app=$work/app
mkdir -p "$fresh" "$app"
cp "$bin/OrvR" "$bin/DE_orvr.txt" "$fresh/"
cp "$bin/OrvR" "$bin/DE_orvr.txt" "$app/"
printf '[System]\r\nIP=%s\r\n' "$sim_ip" >"$app/OrvR.ini"

wait_log() {  # request, seconds
    local end=$((SECONDS + $2))
    while [ $SECONDS -lt $end ]; do
        grep -qF "$1" "$work/sim.log" && return 0
        sleep 0.2
    done
    return 1
}

menu_item() {  # window, item number in the pop-up menu of Set IP / Connect
    click_at "$1" "$setipx" "$setipy" 3
    sleep 0.5
    for _ in $(seq "$2"); do xdotool key Down; sleep 0.1; done
    xdotool key Return
    sleep 0.5
}

shot() {
    import -window root "$shots/$1"
    echo "e2e: screenshot $shots/$1"
}

close_window() {  # window, pid, what
    # Under Xvfb the window manager now and then misses a synthetic key press; a window
    # that ignored a real close would ignore every one of them.
    local try
    for try in 1 2 3; do
        xdotool windowactivate --sync "$1" key --clearmodifiers alt+F4 2>/dev/null || true
        for _ in $(seq 15); do kill -0 "$2" 2>/dev/null || return 0; sleep 0.2; done
        echo "e2e: alt+F4 number $try left $3 running"
    done
    fail "$3 did not end after the window was closed"
}

echo "e2e: start OrvR without settings"
(cd / && LANG=C.UTF-8 LC_ALL=C.UTF-8 "$fresh/OrvR" >"$work/orvr-fresh.log" 2>&1) &
orvr=$!
pids+=($orvr)
w=$(wait_window '^Rivezorud' 20) || fail "no window titled Rivezorud"
sleep 1.5
geometry "$w"
echo "e2e: window $w client ${cw}x${ch}, outer ${ow}x${oh}"
[ "$ow" -eq 650 ] && [ "$oh" -eq 350 ] || fail "outer size ${ow}x${oh}, expected 650x350"
close_window "$w" "$orvr" "OrvR without settings"
keys=$(sed -n 's/=.*//p' "$fresh/OrvR.ini" 2>/dev/null | tr -d '\r' | tr '\n' ' ')
[ "$keys" = "IP left top width height Style " ] || fail "fresh OrvR.ini keys: $keys"
grep -q $'^width=650\r$' "$fresh/OrvR.ini" && grep -q $'^height=350\r$' "$fresh/OrvR.ini" ||
    fail "fresh OrvR.ini: $(cat "$fresh/OrvR.ini")"

echo "e2e: start OrvR against the simulator"
(cd / && LANG=C.UTF-8 LC_ALL=C.UTF-8 "$app/OrvR" >"$work/orvr.log" 2>&1) &
orvr=$!
pids+=($orvr)
w=$(wait_window '^Rivezorud' 20) || fail "no window titled Rivezorud"
wait_log "FPRESET?;" 10 || fail "OrvR did not probe the simulator on $sim_ip"
sleep 1
geometry "$w"
layout

echo "e2e: Start"
click_at "$w" "$startx" "$starty"
wait_log "MEASURE;" 10 || fail "Start sent no MEASURE"
wait_log "CHARTDETAILS?;" 20 || fail "no readout after the measurement"
wait_window '^Rivezorud <Ok>$' 10 >/dev/null || fail "status did not return to Ok"
sleep 1
shot e2e-1-measured.png

echo "e2e: Copy from the pop-up menu"
printf '' | xclip -selection clipboard 2>/dev/null || true
menu_item "$w" 2
targets=$(xclip -selection clipboard -o -t TARGETS 2>/dev/null || true)
echo "$targets" | grep -q 'image/png' || fail "clipboard holds no PNG (targets: $targets)"
xclip -selection clipboard -o -t image/png >"$work/clip.png"
size=$(identify -format '%w %h' "$work/clip.png")
read -r pw ph <<<"$size"
echo "e2e: clipboard picture ${pw}x${ph}, chart cell about ${chartw}x${charth}"
[ $((pw - chartw)) -le 3 ] && [ $((chartw - pw)) -le 3 ] && [ $((ph - charth)) -le 3 ] &&
    [ $((charth - ph)) -le 3 ] || fail "clipboard picture ${pw}x${ph} is not the chart's size"
xdotool key Return  # message 205
sleep 0.5

echo "e2e: toggle the look"
menu_item "$w" 1
sleep 0.5
shot e2e-2-light.png

echo "e2e: close through the window manager"
close_window "$w" "$orvr" "OrvR"
ini=$app/OrvR.ini
[ -f "$ini" ] || fail "no OrvR.ini after closing"
for key in IP left top width height Style; do
    grep -q "^$key=" "$ini" || fail "OrvR.ini lacks $key"
done
grep -q $'^Style=1\r$' "$ini" || fail "OrvR.ini does not hold Style=1: $(cat "$ini")"

echo "e2e: start in German"
(cd / && LANG=de_DE.UTF-8 LC_ALL=de_DE.UTF-8 "$app/OrvR" >"$work/orvr-de.log" 2>&1) &
orvr=$!
pids+=($orvr)
w=$(wait_window '^Rivezorud' 20) || fail "no German window"
sleep 2
shot e2e-3-german.png
echo "e2e: the fmin dialog in German"
geometry "$w"
layout
click_at "$w" "$fminx" "$fminy"
wait_window '^fmin\(Hz\)$' 5 >/dev/null || fail "no fmin dialog"
sleep 0.5
shot e2e-4-german-dialog.png
xdotool key Escape
sleep 0.5
close_window "$w" "$orvr" "German OrvR"

echo "e2e: every step passed"
