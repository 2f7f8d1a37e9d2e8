# Sourced by the scripts that run the program on a real X server.
#
# start_xvfb FOLDER [SCREEN]: starts Xvfb on a display of its own (a screen of
# SCREEN, 1024x768x24 unless given), writes its log to
# FOLDER/xvfb.log, adds its process to the caller's pids array and exports
# DISPLAY once the server answers. The number is drawn from a wide range
# rather than the lowest free one: a server still shutting down unlinks its
# socket late, and would take the socket of a new server on its number with it.
start_xvfb() {
    local folder=$1 screen=${2:-1024x768x24} n pid
    for _ in $(seq 20); do
        n=$((100 + RANDOM % 900))
        if [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; then
            continue
        fi
        # -noreset: the server does not start over when the probe below, its
        # only client so far, disconnects; a client arriving meanwhile would
        # be dropped.
        Xvfb ":$n" -screen 0 "$screen" -nolisten tcp -noreset >"$folder/xvfb.log" 2>&1 &
        pid=$!
        for _ in $(seq 100); do
            kill -0 "$pid" 2>/dev/null || break
            # The server that answers must be this one, not one another test
            # started on the same number a moment before.
            if [ "$(tr -d ' ' <"/tmp/.X$n-lock" 2>/dev/null)" = "$pid" ] \
                && DISPLAY=:$n xdpyinfo >/dev/null 2>&1; then
                pids+=("$pid")
                export DISPLAY=:$n
                return 0
            fi
            sleep 0.1
        done
        # Another server took the number first, or this one hangs: try another.
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    return 1
}

# end_work: the scripts' exit trap: ends every process in the caller's pids
# array and removes its work folder (kept when KEEP_WORK is set).
end_work() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    [ -n "${KEEP_WORK:-}" ] || rm -rf "$work"
}

# wait_for SECONDS COMMAND...: polls the command every 50 ms until it
# succeeds; fails once the seconds have passed.
wait_for() {
    local deadline=$((SECONDS + $1))
    shift
    until "$@"; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.05
    done
}

pointer_at() { xdotool getmouselocation 2>/dev/null | grep -q "^x:$1 y:$2 "; }
focus_is() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ]; }

# click_to_focus WINDOW X Y: clicks at X,Y and waits until WINDOW has the
# keyboard. Without a window manager a click is what gives a window the
# keyboard: when a dialog closes, X hands the focus back to the root window.
# (mousemove --sync can wait 15 s when the pointer is already in place; hence
# the polling.) Says on standard error what did not happen.
click_to_focus() {
    local window=$1 x=$2 y=$3
    xdotool mousemove "$x" "$y"
    wait_for 5 pointer_at "$x" "$y" || { echo "the pointer did not move to $x,$y" >&2; return 1; }
    xdotool click 1
    wait_for 5 focus_is "$window" || { echo "a click at $x,$y did not focus window $window" >&2; return 1; }
}

# wait_for_main_window PID: waits up to 20 s for the program running as PID to
# show its main window and sets main_id to it. Says on standard error what
# happened instead.
wait_for_main_window() {
    local pid=$1
    main_id=
    main_shown_or_ended() {
        kill -0 "$pid" 2>/dev/null || return 0
        main_id=$(xdotool search --onlyvisible --name '^QVN- Quorvane\.\.\.$' 2>/dev/null | head -n1)
        [ -n "$main_id" ]
    }
    wait_for 20 main_shown_or_ended || { echo "no main window within 20 s" >&2; return 1; }
    [ -n "$main_id" ] || { echo "the program ended before its main window appeared" >&2; return 1; }
}

# ended_by_itself PID: waits up to 5 s for the program running as PID to end
# by itself (File, Exit) and fails unless it ended with status 0. Says on
# standard error what happened instead.
ended_by_itself() {
    local pid=$1 status=0
    gone() { ! kill -0 "$pid" 2>/dev/null; }
    wait_for 5 gone || { echo "the program did not end within 5 s" >&2; return 1; }
    wait "$pid" || status=$?
    [ "$status" -eq 0 ] || { echo "the program ended with status $status" >&2; return 1; }
}
