#!/usr/bin/env bash
# Long runs of the window.
#   scripts/soak.sh                 the long form of the soak test: 20,000 polls, 500 readouts
#                                   of six maximum-length curves, 300 measurement runs and
#                                   200 times the instrument going away and back, offscreen
#   scripts/soak.sh --real [MIN]    the real OrvR under Xvfb for MIN minutes (default 60)
#                                   against orv-sim --fault flap:40:reset, clicked as a user
#                                   would; open files and resident memory sampled every
#                                   minute into soak.csv and drawn into soak.png
# Results go to build/soak/ (or $ORVR_SOAK_DIR).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${ORVR_SOAK_DIR:-$root/build/soak}
mkdir -p "$out"
out=$(cd "$out" && pwd)

if [ "${1:-}" != --real ]; then
    "$root/scripts/deps.sh" test
    "$root/scripts/build.sh" "$root/build"
    ORVR_SOAK=full QT_QPA_PLATFORM=offscreen "$root/build/bin/tst_window_soak" -o "$out/soak.txt,txt" ||
        { tail -n 20 "$out/soak.txt"; exit 1; }
    grep -E 'QINFO|Totals' "$out/soak.txt" | sed 's/^QINFO  : WindowSoak::soak() //'
    exit 0
fi

minutes=${2:-60}
"$root/scripts/deps.sh" test
command -v gnuplot >/dev/null || {
    sudo=""
    [ "$(id -u)" -ne 0 ] && sudo=sudo
    $sudo apt-get install -y -qq --no-install-recommends gnuplot-nox
}
"$root/scripts/build.sh" "$root/build"
bin=$root/build/bin
# shellcheck source=scripts/loopback-sim.sh
. "$root/scripts/loopback-sim.sh"
# shellcheck source=scripts/x11-window.sh
. "$root/scripts/x11-window.sh"

work=$(mktemp -d)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "soak: FAILED: $*" >&2
    exit 1
}

Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb chose no display"
export DISPLAY=:$(head -n 1 "$work/display")
export QT_QPA_PLATFORM=xcb
openbox >"$work/openbox.log" 2>&1 &
pids+=($!)
sleep 1

# The instrument answers 40 exchanges, then fails 40 with a reset, in turn: about 20 s of
# polling, then away until "Set IP / Connect" has used up the failures.
start_sim "$bin" "$work/sim.log" --busy-ms 1500 --points 100000 --store "$work" \
    --fault flap:40:reset || fail "orv-sim found no free loopback address"
pids+=("$sim_pid")
app=$work/app
mkdir -p "$app"
cp "$bin/OrvR" "$bin/DE_orvr.txt" "$app/"
printf '[System]\r\nIP=%s\r\n' "$sim_ip" >"$app/OrvR.ini"
(cd / && LANG=C.UTF-8 LC_ALL=C.UTF-8 "$app/OrvR" >"$work/orvr.log" 2>&1) &
pids+=($!)
w=$(wait_window '^Rivezorud' 20) || fail "no window"
orvr=$(pgrep -n -f "^$app/OrvR") || fail "no OrvR process"
sleep 1
geometry "$w"
layout

csv=$out/soak.csv
echo "minute,open_files,rss_kb,requests" >"$csv"
sample() {
    local m=$1 fds rss
    fds=$(find "/proc/$orvr/fd" -mindepth 1 -maxdepth 1 | wc -l)
    rss=$(sed -n 's/^VmRSS:\s*\([0-9]*\) kB/\1/p' "/proc/$orvr/status")
    echo "$m,$fds,$rss,$(grep -c ';' "$work/sim.log" || true)" >>"$csv"
}
echo "soak: OrvR (pid $orvr) against orv-sim on $sim_ip for $minutes minutes; samples in $csv"
sample 0
end=$((SECONDS + minutes * 60))
next=$((SECONDS + 60))
minute=0
tick=0
boxes=0
while [ $SECONDS -lt $end ]; do
    kill -0 "$orvr" 2>/dev/null || fail "OrvR ended by itself"
    title=$(xdotool getwindowname "$w" 2>/dev/null || true)
    if [[ $title == *"No Orv access"* ]]; then
        click_at "$w" "$setipx" "$setipy"  # the way back
    elif [[ $title != *"Wait"* ]]; then
        # Now and then a measurement, else a readout of all six channels.
        if [ $((tick % 6)) = 5 ]; then click_at "$w" "$startx" "$starty"; else click_at "$w" "$xyx" "$xyy"; fi
    fi
    tick=$((tick + 1))
    sleep 5
    # A message box (no measurement seen, a conversion error) is answered as a user would;
    # it carries the program's name as its title.
    for box in $(xdotool search --onlyvisible --name '^OrvR$' 2>/dev/null); do
        xdotool windowactivate --sync "$box" key Return 2>/dev/null || true
        boxes=$((boxes + 1))
    done
    if [ $SECONDS -ge $next ]; then
        minute=$((minute + 1))
        sample "$minute"
        next=$((next + 60))
    fi
done
xdotool windowactivate --sync "$w" key --clearmodifiers alt+F4 2>/dev/null || true
for _ in $(seq 50); do kill -0 "$orvr" 2>/dev/null || break; sleep 0.2; done
kill -0 "$orvr" 2>/dev/null && fail "OrvR did not end when closed"

gnuplot <<PLOT
set terminal pngcairo size 900,500
set output "$out/soak.png"
set datafile separator ","
set title "OrvR against a flapping orv-sim ($minutes min)"
set xlabel "minute"
set ylabel "resident memory (MB)"
set y2label "open files"
set y2tics
set ytics nomirror
set key bottom right
plot "$csv" using 1:(\$3/1024) every ::1 with linespoints title "resident memory", \
     "$csv" using 1:2 every ::1 axes x1y2 with linespoints title "open files"
PLOT
awk -F, 'NR==2{f0=$2;r0=$3} NR>2{f=$2;r=$3;if(r>rmax)rmax=r} END{printf "soak: open files %d -> %d, resident memory %d kB -> %d kB (peak %d kB), %d requests\n", f0, f, r0, r, rmax, $4}' "$csv"
echo "soak: $boxes message boxes answered"
echo "soak: plot $out/soak.png"
