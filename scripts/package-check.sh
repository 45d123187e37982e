#!/usr/bin/env bash
# Checks the installation and the Debian package made from a build directory: the installed
# tree, the menu entry and AppStream data, the icon, the package's metadata and files, and
# the packaged OrvR run offscreen by an unprivileged user against orv-sim.
# Usage: scripts/package-check.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
# shellcheck source=scripts/loopback-sim.sh
. "$root/scripts/loopback-sim.sh"

work=$(mktemp -d)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    chmod -R u+w "$work" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "package-check: FAILED: $*" >&2
    for f in "$work"/*.log; do
        [ -f "$f" ] && { echo "--- $f" >&2; tail -n 15 "$f" >&2; }
    done
    exit 1
}
say() { echo "package-check: $*"; }

version=$("$build/bin/OrvR" --version | sed -n 's/^OrvR //p')
[ -n "$version" ] || fail "OrvR --version printed no version"
arch=$(dpkg --print-architecture)
app_id=org.orvr.OrvR
has_orvctl=0
# Read whole: a grep -q that stops at the first match leaves ninja writing into a closed
# pipe, and under pipefail its SIGPIPE would count as no orvctl.
targets=$(ninja -C "$build" -t targets all 2>/dev/null || true)
if grep -q '^orvctl:' <<<"$targets"; then has_orvctl=1; fi

# ---- cmake --install into a temporary prefix
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log"
expected=(bin/OrvR bin/orv-sim share/orvr/DE_orvr.txt share/applications/$app_id.desktop
    share/metainfo/$app_id.metainfo.xml share/icons/hicolor/scalable/apps/$app_id.svg
    share/man/man1/OrvR.1.gz share/man/man1/orv-sim.1.gz share/doc/orvr/copyright
    share/doc/orvr/changelog.gz)
sizes=(16 22 24 32 48 64 128 256)
for s in "${sizes[@]}"; do expected+=("share/icons/hicolor/${s}x$s/apps/$app_id.png"); done
[ $has_orvctl = 1 ] && expected+=(bin/orvctl share/man/man1/orvctl.1.gz)
for f in "${expected[@]}"; do
    [ -s "$prefix/$f" ] || fail "the installed tree lacks $f"
done
extra=$(cd "$prefix" && find . -type f | sed 's|^\./||' | sort | comm -23 - <(printf '%s\n' "${expected[@]}" | sort))
[ -z "$extra" ] || fail "unexpected files installed: $extra"
say "installed tree: ${#expected[@]} files where they belong"

desktop-file-validate "$prefix/share/applications/$app_id.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$prefix/share/metainfo/$app_id.metainfo.xml" >"$work/appstream.log" 2>&1 ||
    fail "appstreamcli validate: $(cat "$work/appstream.log")"
grep -q "<release version=\"$version\"" "$prefix/share/metainfo/$app_id.metainfo.xml" ||
    fail "the AppStream release is not $version"
pages=(OrvR orv-sim)
[ $has_orvctl = 1 ] && pages+=(orvctl)
for page in "${pages[@]}"; do
    LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$prefix/share/man/man1/$page.1.gz" \
        >/dev/null 2>"$work/man.log" || fail "man $page"
    if [ -s "$work/man.log" ]; then fail "man $page warns: $(cat "$work/man.log")"; fi
done
for s in "${sizes[@]}"; do
    png=$prefix/share/icons/hicolor/${s}x$s/apps/$app_id.png
    read -r w h colours < <(identify -format '%w %h %k\n' "$png")
    [ "$w" = "$s" ] && [ "$h" = "$s" ] || fail "icon $s is ${w}x$h"
    [ "$colours" -gt 8 ] || fail "icon $s has only $colours colours: nothing drawn"
done
say "desktop entry, AppStream data, man pages and the icon in ${#sizes[@]} sizes are valid"

# ---- the package
"$root/scripts/package.sh" "$build" "$work" >"$work/package.log" 2>&1 || fail "package.sh"
deb=$work/orvr_${version}_$arch.deb
[ -f "$deb" ] || fail "no $(basename "$deb") (made: $(ls "$work"))"
info=$(dpkg-deb -I "$deb")
depends=$(dpkg-deb -f "$deb" Depends)
names=$(sed 's/ *([^)]*)//g; s/, */\n/g' <<<"$depends")
for lib in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6charts6 qt6-qpa-plugins; do
    grep -qxF "$lib" <<<"$names" || fail "Depends lacks $lib: $depends"
done
[ "$(dpkg-deb -f "$deb" Package)" = orvr ] && [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] ||
    fail "package name or version: $info"
contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for f in "${expected[@]}"; do
    grep -qx "\./usr/$f" <<<"$contents" || fail "the package lacks /usr/$f"
done
if grep -E '^\./usr/local|^\./usr/bin/DE_orvr|^\./(etc|opt|home)' <<<"$contents"; then
    fail "files outside their place"
fi
say "$(basename "$deb"): Depends: $depends"

if [ "$(id -u)" = 0 ]; then
    as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
else
    as_user=()
fi
chmod 755 "$work"
"${as_user[@]}" lintian --fail-on error "$deb" >"$work/lintian.log" 2>&1 ||
    fail "lintian: $(cat "$work/lintian.log")"
say "lintian: $(grep -cE '^[EW]:' "$work/lintian.log" || true) errors and warnings"
grep -E '^[EW]:' "$work/lintian.log" || true

# ---- the packaged program, unpacked and run by an unprivileged user
sysroot=$work/root
dpkg -x "$deb" "$sysroot"
chmod -R a-w "$sysroot/usr"  # as installed: nobody but root writes there
home=$work/home
mkdir -p "$home" "$work/run"
chmod 700 "$work/run"
if [ "$(id -u)" = 0 ]; then
    chown nobody "$home" "$work/run"
fi
bin_before=$(ls -A "$sysroot/usr/bin")
ini=$home/.config/OrvR/OrvR.ini

run_orvr() {  # log, locale; runs the installed OrvR in the background, sets orvr_pid
    "${as_user[@]}" env -i PATH=/usr/bin:/bin HOME="$home" XDG_RUNTIME_DIR="$work/run" \
        LANG="$2" LC_ALL="$2" QT_QPA_PLATFORM=offscreen "$sysroot/usr/bin/OrvR" >"$work/$1" 2>&1 &
    orvr_pid=$!
    pids+=("$orvr_pid")
}
wait_caught() {  # until the stop signals are caught: a SIGTERM then saves
    local i
    for i in $(seq 100); do
        mask=$(sed -n 's/^SigCgt:\s*//p' "/proc/$orvr_pid/status" 2>/dev/null || true)
        [ -n "$mask" ] && (((0x$mask >> 14) & 1)) && return 0
        sleep 0.1
    done
    fail "OrvR did not take over SIGTERM"
}
stop_orvr() {
    kill -TERM "$orvr_pid"
    local i
    for i in $(seq 100); do
        kill -0 "$orvr_pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$orvr_pid" 2>/dev/null && fail "OrvR still runs 10 s after SIGTERM"
    wait "$orvr_pid" || fail "OrvR ended with $? after SIGTERM"
}
wait_sim() {  # request, seconds
    local end=$((SECONDS + $2))
    while [ $SECONDS -lt $end ]; do
        grep -qF "$1" "$work/sim.log" && return 0
        sleep 0.1
    done
    return 1
}

say "first start of the packaged OrvR as $("${as_user[@]}" id -un), no settings"
run_orvr orvr-1.log C.UTF-8
wait_caught
stop_orvr
[ -f "$ini" ] || fail "no $ini after SIGTERM"
# The file of a fresh installation, byte for byte.
printf '[System]\r\nIP=127.0.0.1\r\nleft=1\r\ntop=1\r\nwidth=650\r\nheight=350\r\nStyle=0\r\n' \
    >"$work/fresh.ini"
cmp -s "$ini" "$work/fresh.ini" || fail "$ini is not a fresh installation's: $(cat -A "$ini")"
[ "$(ls -A "$sysroot/usr/bin")" = "$bin_before" ] || fail "something was written beside the executable"
say "SIGTERM saved $ini: $(tr -d '\r' <"$ini" | tail -n +2 | tr '\n' ' ')"

start_sim "$sysroot/usr/bin" "$work/sim.log" --store "$work" || fail "orv-sim found no free loopback address"
pids+=("$sim_pid")
sed -i "s/^IP=.*\r$/IP=$sim_ip\r/; s/^Style=.*\r$/Style=1\r/" "$ini"

# On a German system start-up shows a modal box, and probes nothing, when it finds no
# language file: the probe reaching the simulator shows the file came from the data folder,
# the only place the package puts it.
say "second start, German, against orv-sim on $sim_ip"
run_orvr orvr-2.log de_DE.UTF-8
wait_caught
wait_sim 'FPRESET?;' 10 || fail "the German start did not probe $sim_ip: no language file found?"
stop_orvr
grep -q $'^IP='"$sim_ip"$'\r$' "$ini" && grep -q $'^Style=1\r$' "$ini" ||
    fail "the second start did not keep what it read: $(cat "$ini")"

chmod u+w "$sysroot/usr/share/orvr"
mv "$sysroot/usr/share/orvr/DE_orvr.txt" "$work/DE_orvr.txt.away"
: >"$work/sim.log"
run_orvr orvr-3.log de_DE.UTF-8
wait_caught
if wait_sim 'FPRESET?;' 3; then
    fail "without its language file the German start still probed: the check above proves nothing"
fi
kill -KILL "$orvr_pid" 2>/dev/null || true
{ wait "$orvr_pid"; } 2>/dev/null || true  # the shell would report the kill
say "German texts from the data folder, settings read back; without the file the start waits on its message"
say "every check passed"
