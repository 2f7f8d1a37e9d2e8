#!/usr/bin/env bash
# The window's File, Save under a file size limit (ulimit -f), on a real X
# server (Xvfb) by real key presses: the program started with the signal
# that a write past the limit raises left to its default, which would end
# it unannounced. The save must fail as on a full disk: the program goes on
# and says so, no file is left behind, and the text stays in the report box,
# which a save after the limit is lifted writes whole.
# KEEP_WORK=1 keeps the temp folder; HOLD=<seconds> keeps the display up after a failure.
set -euo pipefail
program=$1
outdir=$2
mkdir -p "$outdir"

work=$(mktemp -d)
app=
pids=()
source "$(dirname "$0")/../support/xvfb.sh"
trap end_work EXIT

# The program's visible override-redirect windows (menus, completion lists, tool tips),
# one "x y width height" line each.
popups() {
    local id
    for id in $(xdotool search --onlyvisible --classname '^quorvane$' 2>/dev/null); do
        xwininfo -id "$id" 2>/dev/null | awk '
            /Absolute upper-left X:/ {x = $4}
            /Absolute upper-left Y:/ {y = $4}
            /Width:/ {w = $2}
            /Height:/ {h = $2}
            /Override Redirect State:/ {o = $4}
            END {if (o == "yes") print x, y, w, h}'
    done
}

fail() {
    echo "FAIL: $*" >&2
    if [ -n "${DISPLAY:-}" ]; then
        import -window root "$outdir/real_sizelimit-failure.png" 2>/dev/null \
            && echo "screen kept in $outdir/real_sizelimit-failure.png" >&2
    fi
    if [ -n "$app" ]; then
        if kill -0 "$app" 2>/dev/null; then echo "the program is running" >&2
        else echo "the program is not running" >&2; fi
    fi
    echo "--- the program's output:" >&2
    sed -n '1,40p' "$work/app.log" >&2 2>/dev/null || true
    echo "--- the folder saved into:" >&2
    ls -la "$work/saved" >&2 2>/dev/null || true
    [ -z "${HOLD:-}" ] || { echo "DISPLAY=$DISPLAY" >&2; sleep "$HOLD"; }
    exit 1
}

mkdir -p "$work/app" "$work/saved" "$work/config" && mkdir -m 700 "$work/runtime"
start_xvfb "$work" || fail "Xvfb did not start: $(cat "$work/xvfb.log")"

# --- The program, from a copy in its own folder, each of its files limited to one
# KiB (a soft limit, which the test lifts later). Its output goes through a pipe,
# which the limit does not touch.
cp "$program" "$work/app/quorvane"
cp "$(dirname "$program")/quorvane-window.so" "$work/app/"
(
    cd "$work/app"
    trap - XFSZ
    ulimit -S -f 1
    XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/runtime QT_QPA_PLATFORM=xcb \
        exec ./quorvane
) > >(cat >"$work/app.log") 2>&1 &
app=$!
pids+=("$app")
wait_for_main_window "$app" || fail "the main window did not appear"

read -r win_x win_y win_w win_h < <(xwininfo -id "$main_id" | awk '
    /Absolute upper-left X:/ {x = $4}
    /Absolute upper-left Y:/ {y = $4}
    /Width:/ {w = $2}
    /Height:/ {h = $2}
    END {print x, y, w, h}')
client_x=$win_x
client_y=$((win_y + win_h - 397))

# --- Text longer than the limit, typed into the report box (client 3,38, 510 x 270).
click_to_focus "$main_id" $((client_x + 200)) $((client_y + 150)) \
    || fail "a click into the report box did not give the main window the keyboard"
text=
for _ in $(seq 60); do text+="what is typed stays "; done
xdotool type --delay 2 "$text"

menu_open() {
    popups | awk -v x0="$win_x" -v y0="$win_y" -v y1="$client_y" '
        $1 >= x0 && $1 <= x0 + 60 && $2 >= y0 && $2 <= y1 + 4 {found = 1} END {exit !found}'
}
menu_closed() { ! menu_open; }
no_list_open() { popups | awk '$4 > 30 {found = 1} END {exit found}'; }
dialog_id() { xdotool search --onlyvisible --name '^QVN- Quorvane $' 2>/dev/null | head -n1; }
dialog_shown() { [ -n "$(dialog_id)" ]; }
dialog_gone() { ! dialog_shown; }
message_id() { xdotool search --onlyvisible --name '^Quorvan$' 2>/dev/null | head -n1; }
message_or_end() { ! kill -0 "$app" 2>/dev/null || [ -n "$(message_id)" ]; }
message_gone() { [ -z "$(message_id)" ]; }
saved=$work/saved/report.txt

# File, Save by Alt+F and S, the name typed into the real dialog.
save() {
    xdotool key --clearmodifiers alt+f
    wait_for 5 menu_open || fail "Alt+F opened no File menu"
    xdotool key s
    wait_for 5 menu_closed || fail "the File menu stayed open after S"
    wait_for 10 dialog_shown || fail "File, Save showed no file dialog"
    local dialog
    dialog=$(dialog_id)
    wait_for 5 focus_is "$dialog" || fail "the file dialog did not get the keyboard"
    xdotool key --clearmodifiers ctrl+a
    xdotool type --delay 5 "$saved"
    wait_for 5 no_list_open || fail "a list stayed open over the file dialog"
    xdotool key Return
    wait_for 5 dialog_gone || fail "the file dialog stayed open after Return"
}

# --- The save past the limit fails with a message; the program goes on.
save
wait_for 10 message_or_end || fail "no message after the save past the limit"
if ! kill -0 "$app" 2>/dev/null; then
    status=0
    wait "$app" || status=$?
    app=
    fail "the program ended with status $status when the save went past the limit"
fi
message=$(message_id)
[ -z "$(ls -A "$work/saved")" ] || fail "the failed save left files behind"
wait_for 5 focus_is "$message" || fail "the message did not get the keyboard"
xdotool key Return
wait_for 5 message_gone || fail "the message stayed after Return"
echo "the save past the limit failed with a message, nothing left behind"

# --- The limit lifted, the same save writes the whole text.
prlimit --pid "$app" --fsize=unlimited || fail "prlimit could not lift the limit"
click_to_focus "$main_id" $((client_x + 200)) $((client_y + 150)) \
    || fail "a click into the report box did not give the main window the keyboard"
save
saved_there() { [ -e "$saved" ]; }
wait_for 10 saved_there || fail "File, Save wrote no $saved once the limit was lifted"
printf '%s\r\n' "$text" | cmp -s - "$saved" || {
    echo "--- saved"; od -c "$saved" | sed -n '1,10p'
    fail "the saved file is not the text typed"
} >&2
echo "the text kept in the box saved whole once the limit was lifted"

click_to_focus "$main_id" $((client_x + 200)) $((client_y + 150)) \
    || fail "a click into the report box did not give the main window the keyboard"
xdotool key --clearmodifiers alt+f
wait_for 5 menu_open || fail "Alt+F opened no File menu"
xdotool key e
ended_by_itself "$app" || fail "File, Exit did not end the program"
app=
echo "PASS: a save past a file size limit failed as on a full disk and lost nothing"
