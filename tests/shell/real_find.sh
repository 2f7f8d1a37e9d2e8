#!/usr/bin/env bash
# One whole find on a real X server (Xvfb), driven by real key presses:
# the address typed into the address box and Enter against nginx on
# 127.0.0.1, the counter and link files checked, the report saved through
# the File menu and the real file dialog, and the program left by File, Exit.
# Keeps a screenshot of the main window after the find in the output folder.
# KEEP_WORK=1 keeps the temp folder; HOLD=<seconds> keeps the display up after a failure.
set -euo pipefail
program=$1
outdir=$2
mkdir -p "$outdir"
shot=$outdir/mainwindow-after-find.png

work=$(mktemp -d)
app=
pids=()
source "$(dirname "$0")/../support/xvfb.sh"
trap end_work EXIT

windows() {
    local id
    for id in $(xdotool search --name . 2>/dev/null); do
        printf '  %s %s "%s"\n' "$id" \
            "$(xwininfo -id "$id" 2>/dev/null | awk '/Map State:/ {print $3}')" \
            "$(xdotool getwindowname "$id" 2>/dev/null)"
    done
}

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
        import -window root "$outdir/real_find-failure.png" 2>/dev/null \
            && echo "screen kept in $outdir/real_find-failure.png" >&2
        echo "windows:" >&2
        windows >&2
        echo "override-redirect windows (x y width height): $(popups | tr '\n' ';')" >&2
    fi
    if [ -n "$app" ]; then
        if kill -0 "$app" 2>/dev/null; then echo "the program is running" >&2
        else echo "the program is not running" >&2; fi
    fi
    echo "--- the program's output:" >&2
    sed -n '1,60p' "$work/app.log" >&2 2>/dev/null || true
    local f
    if [ -n "${DISPLAY:-}" ]; then
        if xdpyinfo >/dev/null 2>&1; then echo "the X server on $DISPLAY answers" >&2
        else echo "the X server on $DISPLAY does not answer" >&2; fi
    fi
    for f in xvfb.log nginx/nginx.out nginx/logs/error.log; do
        [ -s "$work/$f" ] && { echo "--- $f" >&2; sed -n '1,30p' "$work/$f" >&2; }
    done
    for f in data.dat 1qvn.htm; do
        [ -e "$work/app/$f" ] && { echo "--- $f" >&2; od -c "$work/app/$f" | sed -n '1,20p' >&2; }
    done
    [ -z "${HOLD:-}" ] || { echo "DISPLAY=$DISPLAY" >&2; sleep "$HOLD"; }
    exit 1
}

# --- nginx on 127.0.0.1 and a free port, everything it writes in our folder.
mkdir -p "$work/nginx/logs" "$work/nginx/tmp" "$work/nginx/www" "$work/app" "$work/saved"
cat >"$work/nginx/www/Links.html" <<'EOF'
<html><head><title>Links</title></head><body>
<a href="http://www.example.org/">quoted</a>
<A HREF=/About.html>unquoted</A>
<a href='single'>single-quoted</a>
</body></html>
EOF
expected_links=$'\r\nhttp://www.example.org/\r\n\r\n/About.html\r\n\r\n\'single\'\r\n'

source "$(dirname "$0")/../support/nginx.sh"
NGINX_TLS=1 start_nginx "$work/nginx" Links.html \
    || fail "nginx did not start: $(cat "$work/nginx/nginx.out" "$work/nginx/logs/error.log" 2>/dev/null)"
port=$nginx_port

# --- Xvfb on a display of its own.
start_xvfb "$work" || fail "Xvfb did not start: $(cat "$work/xvfb.log")"

# --- The program and its window module, copied into a folder of their own: the
# counter and link files go beside them.
cp "$program" "$work/app/quorvane"
cp "$(dirname "$program")/quorvane-window.so" "$work/app/"
# The file dialog's remembered folders go to a settings folder of our own, not the user's.
mkdir -p "$work/config" && mkdir -m 700 "$work/runtime"
(cd "$work/app" && XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/runtime \
    SSL_CERT_FILE=$nginx_certificate QT_QPA_PLATFORM=xcb exec ./quorvane) >"$work/app.log" 2>&1 &
app=$!
pids+=("$app")

wait_for_main_window "$app" || fail "the main window did not appear"

# Where the window is: the client area is the bottom 397 pixels, below the menu bar.
read -r win_x win_y win_w win_h < <(xwininfo -id "$main_id" | awk '
    /Absolute upper-left X:/ {x = $4}
    /Absolute upper-left Y:/ {y = $4}
    /Width:/ {w = $2}
    /Height:/ {h = $2}
    END {print x, y, w, h}')
menu_h=$((win_h - 397))
client_x=$win_x
client_y=$((win_y + menu_h))
echo "main window $main_id at ${win_x},${win_y} ${win_w}x${win_h}; client area at ${client_x},${client_y}"

# Dark pixels in the report box, as a fraction (the text itself, not the frame or scroll bars).
report_ink() {
    import -window "$main_id" "$work/now.png" 2>/dev/null || return 1
    convert "$work/now.png" -crop "510x270+3+$((menu_h + 38))" +repage -colorspace Gray \
        -threshold 50% -format '%[fx:1-mean]' info: 2>/dev/null
}

# Scheme in capitals, path in capitals: only the scheme reads in any case.
typed="HTTP://127.0.0.1:$port/Links.html"
expected_address="http://127.0.0.1:$port/Links.html"

# A click into the address box (client 48,2, size 441 x 21) gives the main window the keyboard.
click_address_box() {
    click_to_focus "$main_id" $((client_x + 48 + 220)) $((client_y + 2 + 10)) \
        || fail "a click into the address box did not give the main window the keyboard"
}

click_address_box
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 5 "$typed"
xdotool key Return

counter_right() { [ "$(od -An -tx1 "$work/app/data.dat" 2>/dev/null | tr -d ' \n')" = "2031200d0a" ]; }
link_file_there() { [ -e "$work/app/1qvn.htm" ]; }
wait_for 15 link_file_there || fail "no link file 1qvn.htm after Enter"
wait_for 5 counter_right || fail "data.dat does not hold 20 31 20 0d 0a"
printf '%s' "$expected_links" | cmp -s - "$work/app/1qvn.htm" || {
    echo "--- expected 1qvn.htm"; printf '%s' "$expected_links" | od -c
    fail "1qvn.htm is not the expected records"
} >&2
echo "counter and link file right"

# The report is painted once the end of the document has been handled.
has_report() { local ink; ink=$(report_ink) && awk -v i="$ink" 'BEGIN {exit !(i > 0.003)}'; }
wait_for 10 has_report || fail "the report box shows no report (ink $(report_ink))"
cp "$work/now.png" "$shot"
echo "screenshot kept in $shot"

# --- File, Save: the menu by Alt+F and S, the name typed into the real dialog.
# The File menu hangs from the menu bar's left end. (Qt does not mark it by window type reliably.)
menu_open() {
    popups | awk -v x0="$win_x" -v y0="$win_y" -v y1="$client_y" '
        $1 >= x0 && $1 <= x0 + 60 && $2 >= y0 && $2 <= y1 + 4 {found = 1} END {exit !found}'
}
# A completion list under the dialog's name box would take Return for itself; tool tips
# (one line high) do no harm.
no_list_open() { popups | awk '$4 > 30 {found = 1} END {exit found}'; }
menu_closed() { ! menu_open; }
dialog_id() { xdotool search --onlyvisible --name '^QVN- Quorvane $' 2>/dev/null | head -n1; }
dialog_shown() { [ -n "$(dialog_id)" ]; }
dialog_gone() { ! dialog_shown; }

file_menu() {
    xdotool key --clearmodifiers alt+f
    wait_for 5 menu_open || fail "Alt+F opened no File menu"
    xdotool key "$1"
    wait_for 5 menu_closed || fail "the File menu stayed open after $1"
}

saved=$work/saved/report.txt
file_menu s
wait_for 10 dialog_shown || fail "File, Save showed no file dialog titled \"QVN- Quorvane \""
dialog=$(dialog_id)
wait_for 5 focus_is "$dialog" || fail "the file dialog did not get the keyboard"
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 5 "$saved"
wait_for 5 no_list_open || fail "a list stayed open over the file dialog: $(popups | tr '\n' ';')"
xdotool key Return
saved_there() { [ -e "$saved" ]; }
wait_for 10 saved_there || fail "File, Save wrote no $saved"
wait_for 5 dialog_gone || fail "the file dialog stayed open after Return"
{
    printf 'The following hyperlinks were found at\r\n%s\r\n\r\n' "$expected_address"
    printf '\r\n%s' 'http://www.example.org/' '/About.html' "'single'"
    printf '\r\n'
} >"$work/expected-report.txt"
cmp -s "$work/expected-report.txt" "$saved" || {
    echo "--- saved"; od -c "$saved" | sed -n '1,20p'
    echo "--- expected"; od -c "$work/expected-report.txt" | sed -n '1,20p'
    fail "the saved file is not the report"
} >&2
echo "report saved through the dialog ($dialog)"

# --- Over HTTPS the window's find speaks HTTP/2 as the command line's does:
# the window's code, loaded from its module, watches its streams through the
# program's record of them (a copy that could not would fall back to HTTP/1.1).
click_address_box
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 5 "https://127.0.0.1:$nginx_tls_port/Links.html"
xdotool key Return
second_link_file() { [ -e "$work/app/2qvn.htm" ]; }
wait_for 15 second_link_file || fail "no link file 2qvn.htm after the find over HTTPS"
printf '%s' "$expected_links" | cmp -s - "$work/app/2qvn.htm" || fail "2qvn.htm is not the expected records"
grep -q '"GET /Links.html HTTP/2.0" 200 .*"Quorvane/' "$work/nginx/logs/access.log" \
    || fail "the find over HTTPS did not use HTTP/2: $(tail -n 2 "$work/nginx/logs/access.log")"
echo "the find over HTTPS used HTTP/2"

# --- File, Exit ends the program by itself.
click_address_box
file_menu e
ended_by_itself "$app" || fail "File, Exit did not end the program"
app=
echo "PASS: found, saved and exited by real key presses"
