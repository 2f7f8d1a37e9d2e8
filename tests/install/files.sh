# Sourced by the install tests: what an install under /usr holds.
#
# installed_files APP_ID: every file, relative to the root, one a line, sorted.
installed_files() {
    local id=$1 size
    {
        echo "usr/bin/quorvane"
        echo "usr/lib/quorvane/quorvane-window.so"
        echo "usr/share/applications/$id.desktop"
        echo "usr/share/metainfo/$id.metainfo.xml"
        echo "usr/share/man/man1/quorvane.1"
        for size in 16 32 48 64 128; do
            echo "usr/share/icons/hicolor/${size}x${size}/apps/$id.png"
        done
        echo "usr/share/icons/hicolor/scalable/apps/$id.svg"
    } | LC_ALL=C sort
}

# The committed picture an installed icon file comes from.
icon_source() { # icon_source SOURCE_DIR INSTALLED_PATH
    local path=$2
    case "$path" in
        */scalable/apps/*) echo "$1/src/resources/icons/quorvane.svg" ;;
        */hicolor/*x*/apps/*)
            local size=${path#*/hicolor/}
            echo "$1/src/resources/icons/quorvane-${size%%x*}.png" ;;
    esac
}

# The width and height a PNG file's header gives, as "WxH".
png_size() {
    local w h
    w=$(od -An -tu1 -j16 -N4 "$1" | awk '{print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4}')
    h=$(od -An -tu1 -j20 -N4 "$1" | awk '{print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4}')
    echo "${w}x$h"
}
