#!/usr/bin/env bash
# Starts the built program on a real X server (Xvfb) and checks that the
# splash window is mapped, then unmapped, and only then the main window is
# mapped. Leaves a screenshot of the screen in the output folder.
set -euo pipefail
program=$1
outdir=$2
mkdir -p "$outdir"

work=$(mktemp -d)
pids=()
source "$(dirname "$0")/../support/xvfb.sh"
trap end_work EXIT

fail() { echo "FAIL: $*" >&2; [ -f "$work/events.log" ] && sed -n '1,80p' "$work/events.log" >&2; exit 1; }

start_xvfb "$work" || fail "Xvfb did not start: $(cat "$work/xvfb.log")"

# Every map and unmap of a top-level window, in order.
xev -root -event substructure >"$work/events.log" 2>&1 &
pids+=($!)
sleep 0.5

# A copy of the program and its window module, so the files it keeps beside
# itself go to the temp folder.
cp "$program" "$(dirname "$program")/quorvane-window.so" "$work/"
mkdir -p "$work/config" && mkdir -m 700 "$work/runtime"
(cd "$work" && XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/runtime QT_QPA_PLATFORM=xcb \
    exec ./quorvane) >"$work/app.log" 2>&1 &
app=$!
pids+=($app)

main_id=$(timeout 20 xdotool search --sync --onlyvisible --name '^QVN- Quorvane\.\.\.$' | head -n1) \
    || fail "the main window did not appear"
sleep 0.5
import -window root "$outdir/real_display.png" || true
kill -0 "$app" || fail "the program is not running"

main_hex=$(printf '0x%x' "$main_id")
# The splash: the window created with the splash's size.
splash_hex=$(tr '\n' ' ' <"$work/events.log" | grep -o 'CreateNotify event[^)]*window 0x[0-9a-f]*, ([0-9-]*,[0-9-]*), width 293, height 336' \
    | grep -o 'window 0x[0-9a-f]*' | tail -n1 | awk '{print $2}')
[ -n "$splash_hex" ] || fail "no 293 x 336 splash window was created"

events=$(tr '\n' ' ' <"$work/events.log" \
    | grep -o '\(MapNotify\|UnmapNotify\) event, serial [0-9]*, synthetic NO, window 0x[0-9a-f]*, *event 0x[0-9a-f]*, window 0x[0-9a-f]*' \
    || true)
order=$(printf '%s\n' "$events" | awk -v s="$splash_hex" -v m="$main_hex" '
    { w = $NF; if (w == s) print $1 "-splash"; else if (w == m) print $1 "-main" }' | tr '\n' ' ')
echo "window events: $order"
case "$order" in
    "MapNotify-splash UnmapNotify-splash MapNotify-main"*) ;;
    *) fail "expected the splash mapped, unmapped, then the main window; got: $order" ;;
esac

geometry=$(xwininfo -id "$main_id" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}')
case "$geometry" in 542x*) ;; *) fail "main window is $geometry" ;; esac
echo "PASS: splash shown and hidden before the main window ($geometry)"
