#!/usr/bin/env bash
# The built program on a virtual display (Xvfb) walked through the
# accessibility bus (AT-SPI) with Debian's pyatspi, as a screen reader meets
# it: the controls found by their names, Find pressed through the action
# interface against nginx on 127.0.0.1, the link file checked, and the
# program left by File, Exit through the bus. Private session and AT-SPI buses.
# KEEP_WORK=1 keeps the temp folder.
set -euo pipefail
program=$1
here=$(dirname "$0")

work=$(mktemp -d)
app=
pids=()
source "$here/../support/xvfb.sh"
source "$here/../support/atspi.sh"
source "$here/../support/nginx.sh"
trap end_work EXIT

fail() {
    echo "FAIL: $*" >&2
    local f
    for f in app.log atspi.log xvfb.log nginx/logs/error.log; do
        [ -s "$work/$f" ] && { echo "--- $f" >&2; sed -n '1,30p' "$work/$f" >&2; }
    done
    exit 1
}

mkdir -p "$work/nginx/www" "$work/app"
printf '<html><body><a href="http://www.example.org/">x</a></body></html>' \
    >"$work/nginx/www/links.html"
start_nginx "$work/nginx" links.html || fail "nginx did not start"
start_xvfb "$work" || fail "Xvfb did not start"
start_atspi_bus "$work" || fail "the AT-SPI bus did not start"

cp "$program" "$work/app/quorvane"
cp "$(dirname "$program")/quorvane-window.so" "$work/app/"
mkdir -p "$work/config"
(cd "$work/app" && XDG_CONFIG_HOME=$work/config QT_QPA_PLATFORM=xcb exec ./quorvane) \
    >"$work/app.log" 2>&1 &
app=$!
pids+=("$app")

# Debian's pyatspi belongs to the system's Python.
timeout 60 /usr/bin/python3 "$here/atspi_walk.py" "http://127.0.0.1:$nginx_port/links.html" \
    || fail "the walk through the accessibility bus failed"

expected=$'\r\nhttp://www.example.org/\r\n'
printf '%s' "$expected" | cmp -s - "$work/app/1qvn.htm" \
    || fail "1qvn.htm is not the one expected record: $(od -c "$work/app/1qvn.htm" 2>&1 | head -5)"
ended_by_itself "$app" || fail "File, Exit through the bus did not end the program"
app=
echo "PASS: named controls found and Find pressed through the accessibility bus"
