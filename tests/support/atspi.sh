# Sourced by the scripts that run the program where a screen reader would
# meet it: a private D-Bus session bus and the accessibility (AT-SPI) bus.
#
# start_atspi_bus FOLDER: starts a session bus of its own and the AT-SPI bus
# launcher on it (their logs in FOLDER), adds both to the caller's pids array
# and exports what Qt and pyatspi need to find them. Qt's bridge is switched
# on without a desktop that would ask for it. Call end_work (xvfb.sh) at exit:
# the launcher ends its bus and registry once the session bus is gone.
start_atspi_bus() {
    local folder=$1 out launcher
    out=$(dbus-daemon --session --fork --print-address=1 --print-pid=1) || return 1
    export DBUS_SESSION_BUS_ADDRESS=${out%%$'\n'*}
    pids+=("${out##*$'\n'}")
    mkdir -p -m 700 "$folder/runtime"
    export XDG_RUNTIME_DIR=$folder/runtime
    /usr/libexec/at-spi-bus-launcher --launch-immediately >"$folder/atspi.log" 2>&1 &
    launcher=$!
    # Listed first so that end_work stops it before the session bus.
    pids=("$launcher" "${pids[@]}")
    bus_there() {
        dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
            org.a11y.Bus.GetAddress >/dev/null 2>&1
    }
    wait_for 10 bus_there || return 1
    export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
    export NO_AT_BRIDGE=0
}
