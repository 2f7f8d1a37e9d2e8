#!/usr/bin/env bash
# The built program at twice the scale (QT_SCALE_FACTOR=2) on a virtual
# display: a screenshot of the toolbar shows pictures drawn for that scale,
# not 16-pixel pictures blown up (into 2 x 2 blocks, or smoothed into ramps). Keeps the screenshot in
# the output folder. KEEP_WORK=1 keeps the temp folder.
set -euo pipefail
program=$1
outdir=$2
source_dir=$3
here=$(dirname "$0")
mkdir -p "$outdir"

work=$(mktemp -d)
app=
pids=()
source "$here/../support/xvfb.sh"
trap end_work EXIT

fail() {
    echo "FAIL: $*" >&2
    [ -s "$work/app.log" ] && { echo "--- the program's output:" >&2; sed -n '1,30p' "$work/app.log" >&2; }
    exit 1
}

# The checker itself: a toolbar picture blown up by whole pixels, or smoothly
# as Qt does, is found out.
for blow in "-scale 200%" "-filter Triangle -resize 200%"; do
    # shellcheck disable=SC2086 # the options are words
    convert "$source_dir/src/resources/find.bmp" $blow -bordercolor '#d0d0d0' -border 6 \
        -depth 8 "$work/blown.ppm"
    status=0
    python3 "$here/blockiness.py" "$work/blown.ppm" >/dev/null || status=$?
    [ "$status" -eq 3 ] || fail "the check does not find a picture blown up by $blow (status $status)"
done

# The window at twice the scale is 1084 pixels wide, placed at 138.
start_xvfb "$work" 1600x1200x24 || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
mkdir -p "$work/app" "$work/config"
cp "$program" "$work/app/quorvane"
cp "$(dirname "$program")/quorvane-window.so" "$work/app/"
(cd "$work/app" && XDG_CONFIG_HOME=$work/config QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=2 \
    exec ./quorvane) >"$work/app.log" 2>&1 &
app=$!
pids+=("$app")
wait_for_main_window "$app" || fail "the main window did not appear"

read -r win_w win_h < <(xwininfo -id "$main_id" | awk '
    /Width:/ {w = $2}
    /Height:/ {h = $2}
    END {print w, h}')
[ "$win_w" -eq 1084 ] || fail "the window is $win_w pixels wide at scale 2, not 1084"
menu_h=$((win_h - 794))
# The toolbar stands at 496,0 of the client area, 75 x 26; its first two
# buttons (find and cancel) are 24 x 22 each: all of it doubled.
shot=$outdir/toolbar-at-scale-2.png
painted() {
    local got=0
    import -window "$main_id" "$work/window.png" 2>/dev/null || return 1
    convert "$work/window.png" -crop "96x52+992+$menu_h" +repage -depth 8 "$work/toolbar.ppm" \
        || return 1
    python3 "$here/blockiness.py" "$work/toolbar.ppm" >/dev/null || got=$?
    [ "$got" -eq 0 ] || [ "$got" -eq 3 ]
}
wait_for 10 painted || fail "no toolbar pictures in the screenshot"
convert "$work/toolbar.ppm" "$shot"
status=0
python3 "$here/blockiness.py" "$work/toolbar.ppm" || status=$?
[ "$status" -eq 0 ] || fail "the toolbar pictures at scale 2 are blown up (see $shot)"
echo "PASS: the toolbar is drawn for scale 2 (screenshot $shot)"
