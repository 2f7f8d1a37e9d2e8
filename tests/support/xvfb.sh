# Sourced by the scripts that run the program on a real X server.
#
# start_xvfb FOLDER: starts Xvfb on a display of its own, writes its log to
# FOLDER/xvfb.log, adds its process to the caller's pids array and exports
# DISPLAY once the server answers. The number is drawn from a wide range
# rather than the lowest free one: a server still shutting down unlinks its
# socket late, and would take the socket of a new server on its number with it.
start_xvfb() {
    local folder=$1 n pid
    for _ in $(seq 20); do
        n=$((100 + RANDOM % 900))
        if [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; then
            continue
        fi
        # -noreset: the server does not start over when the probe below, its
        # only client so far, disconnects; a client arriving meanwhile would
        # be dropped.
        Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp -noreset >"$folder/xvfb.log" 2>&1 &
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
