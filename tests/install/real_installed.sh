#!/usr/bin/env bash
# The installed copy on a real X server (Xvfb), started by its menu entry's
# Exec line from a read-only prefix: one find against nginx on 127.0.0.1 by
# real key presses stores the counter and link files in the user's data
# folder (a temporary XDG_DATA_HOME) and nothing under the prefix; the window
# carries the class the menu entry names; Help by
# keyboard shows the About box and Return closes it; File, Exit ends it.
# Keeps a screenshot of the window after the find in the output folder.
set -euo pipefail
stage=$1
app_id=$2
outdir=$3
mkdir -p "$outdir"

work=$(mktemp -d)
app=
pids=()
read_only=
cleanup() {
    end_work
    [ "$read_only" != chmod ] || chmod -R u+w "$stage"
}
source "$(dirname "$0")/../support/xvfb.sh"
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    [ -n "${DISPLAY:-}" ] && import -window root "$outdir/real_installed-failure.png" 2>/dev/null \
        && echo "screen kept in $outdir/real_installed-failure.png" >&2
    echo "--- the program's output:" >&2
    sed -n '1,40p' "$work/app.log" >&2 2>/dev/null || true
    exit 1
}

entry=$stage/usr/share/applications/$app_id.desktop
[ -f "$entry" ] || fail "no installed menu entry $entry"
# The command the menu runs: the Exec line without its field codes.
exec_line=$(sed -n 's/^Exec=//p' "$entry" | sed 's/ *%[a-zA-Z]//g')
[ -n "$exec_line" ] || fail "the menu entry has no Exec line"

# --- nginx with one page of hyperlinks.
mkdir -p "$work/nginx/www"
cat >"$work/nginx/www/links.html" <<'HTML'
<html><body>
<a href="http://www.example.org/">quoted</a>
<A HREF=/About.html>unquoted</A>
</body></html>
HTML
expected_links=$'\r\nhttp://www.example.org/\r\n\r\n/About.html\r\n'
source "$(dirname "$0")/../support/nginx.sh"
start_nginx "$work/nginx" links.html || fail "nginx did not start: $(cat "$work/nginx/nginx.out" 2>/dev/null)"

start_xvfb "$work" || fail "Xvfb did not start: $(cat "$work/xvfb.log")"

# --- The prefix read-only for the program: a read-only bind mount in a mount
# namespace of its own where that can be had (root), else no write permission.
data=$work/data
mkdir -p "$work/config" "$work/home" && mkdir -m 700 "$work/runtime"
launch=(env PATH="$stage/usr/bin:$PATH" HOME="$work/home" XDG_DATA_HOME="$data"
    XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=xcb)
if [ "$(id -u)" -eq 0 ] && unshare -m true 2>/dev/null; then
    read_only=mount
    # shellcheck disable=SC2016 # expanded by the inner shell
    (cd "$work/home" && exec unshare -m sh -c \
        'mount --bind "$1" "$1" && mount -o remount,bind,ro "$1" "$1" && shift && exec "$@"' \
        sh "$stage" "${launch[@]}" $exec_line) >"$work/app.log" 2>&1 &
elif [ "$(id -u)" -ne 0 ]; then
    read_only=chmod
    chmod -R a-w "$stage"
    (cd "$work/home" && exec "${launch[@]}" $exec_line) >"$work/app.log" 2>&1 &
else
    fail "root without mount namespaces: cannot make the prefix read-only"
fi
app=$!
pids+=("$app")
echo "prefix read-only by $read_only; started: $exec_line"

wait_for_main_window "$app" || fail "the main window did not appear"
# A desktop ties the window to its menu entry (and icon) by the window's class.
wm_class=$(xprop -id "$main_id" WM_CLASS | sed -n 's/.*, "\(.*\)"$/\1/p')
[ "$wm_class" = "$(sed -n 's/^StartupWMClass=//p' "$entry")" ] \
    || fail "the window's class $wm_class is not the menu entry's StartupWMClass"

read -r win_x win_y win_h < <(xwininfo -id "$main_id" | awk '
    /Absolute upper-left X:/ {x = $4} /Absolute upper-left Y:/ {y = $4} /Height:/ {h = $2}
    END {print x, y, h}')
client_y=$((win_y + win_h - 397))

click_address_box() {
    click_to_focus "$main_id" $((win_x + 48 + 220)) $((client_y + 12)) \
        || fail "a click into the address box did not give the main window the keyboard"
}

click_address_box
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 5 "http://127.0.0.1:$nginx_port/links.html"
xdotool key Return

files=$data/Quorvan
counter_right() { [ "$(od -An -tx1 "$files/data.dat" 2>/dev/null | tr -d ' \n')" = "2031200d0a" ]; }
link_file_there() { [ -e "$files/1qvn.htm" ]; }
wait_for 15 link_file_there || fail "no link file $files/1qvn.htm after Enter"
wait_for 5 counter_right || fail "$files/data.dat does not hold 20 31 20 0d 0a"
printf '%s' "$expected_links" | cmp -s - "$files/1qvn.htm" || fail "1qvn.htm is not the expected records"
stray=$(find "$stage" -name data.dat -o -name '*qvn.htm')
[ -z "$stray" ] || fail "files left under the prefix: $stray"
# The picture once the report is painted: dark pixels in the report box.
report_painted() {
    import -window "$main_id" "$work/now.png" 2>/dev/null || return 1
    convert "$work/now.png" -crop "510x270+3+$((win_h - 397 + 38))" +repage -colorspace Gray \
        -threshold 50% -format '%[fx:1-mean > 0.003]' info: 2>/dev/null | grep -qx 1
}
wait_for 10 report_painted || fail "the report box shows no report"
cp "$work/now.png" "$outdir/installed-after-find.png"
echo "counter and link file in $files; screenshot in $outdir/installed-after-find.png"

# The program's open menu: a visible override-redirect window of its own.
menu_open() {
    local id
    for id in $(xdotool search --onlyvisible --classname '^quorvane$' 2>/dev/null); do
        xwininfo -id "$id" 2>/dev/null | grep -q 'Override Redirect State: yes' && return 0
    done
    return 1
}
menu_closed() { ! menu_open; }
open_file_menu() {
    xdotool key --clearmodifiers alt+f
    wait_for 5 menu_open || fail "Alt+F opened no File menu"
}

# --- Help by keyboard: Alt+F opens File, Right moves on to Help, Return shows the box.
about_id() { xdotool search --onlyvisible --name '^About Quorvane$' 2>/dev/null | head -n1; }
about_shown() { [ -n "$(about_id)" ]; }
about_gone() { ! about_shown; }
open_file_menu
xdotool key Right
wait_for 5 menu_closed || fail "Right left the File menu open"
xdotool key Return
wait_for 5 about_shown || fail "Alt+F, Right, Return showed no About box"
wait_for 5 focus_is "$(about_id)" || fail "the About box did not get the keyboard"
xdotool key Return
wait_for 5 about_gone || fail "Return did not close the About box"
echo "About box shown and closed by keyboard"

# --- File, Exit.
click_address_box
open_file_menu
xdotool key e
ended_by_itself "$app" || fail "File, Exit did not end the program"
app=
echo "PASS: the installed copy, from a read-only prefix, kept its files in $files"
