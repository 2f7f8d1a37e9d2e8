#!/usr/bin/env bash
# The Debian package made by CPack, inspected with dpkg-deb: its control
# fields and dependencies, and its contents file by file against an install.
set -euo pipefail
build=$1
source_dir=$2
app_id=$3
version=$4
source "$(dirname "$0")/files.sh"
fail() { echo "FAIL: $*" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 \
    || { cat "$work/cpack.log"; fail "cpack -G DEB failed"; }
arch=$(dpkg --print-architecture)
deb=$work/out/quorvane_${version}_$arch.deb
[ -f "$deb" ] || { ls -l "$work/out"; fail "no $(basename "$deb")"; }

dpkg-deb --info "$deb" >"$work/info" || fail "dpkg-deb --info cannot read the package"
field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = quorvane ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
[ "$(field Section)" = net ] || fail "Section: $(field Section)"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ -n "$(field Description)" ] || fail "no Description"
grep -q '^ Depends: ' "$work/info" || fail "no Depends field: $(cat "$work/info")"
depends=", $(field Depends),"
for library in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6network6; do
    case "$depends" in *", $library "*|*", $library,"*) ;; *) fail "Depends lacks $library: $depends" ;; esac
done

# Every file, with its owner and mode; folders only as far as the files need them.
dpkg-deb --contents "$deb" >"$work/contents" || fail "dpkg-deb --contents cannot read the package"
diff -u <(installed_files "$app_id") \
    <(awk '$1 !~ /^d/ {sub(/^\.\//, "", $6); print $6}' "$work/contents" | LC_ALL=C sort) \
    || fail "the package holds other files than an install (- missing, + not expected)"
awk '$1 !~ /^d/ && $2 != "root/root" {print; bad = 1} END {exit bad}' "$work/contents" \
    || fail "files not owned by root"
awk '$1 !~ /^d/ {want = ($6 ~ /^\.\/usr\/bin\//) ? "-rwxr-xr-x" : "-rw-r--r--"; if ($1 != want) {print; bad = 1}} END {exit bad}' \
    "$work/contents" || fail "files with the wrong mode"

dpkg-deb -x "$deb" "$work/root"
while read -r path; do
    if source=$(icon_source "$source_dir" "$path") && [ -n "$source" ]; then
        cmp -s "$source" "$work/root/$path" || fail "$path in the package is not $source"
    fi
done < <(installed_files "$app_id")
# The program and its window module go in without their debugging data.
for binary in usr/bin/quorvane usr/lib/quorvane/quorvane-window.so; do
    ! readelf -S "$work/root/$binary" | grep -q '\.debug_info' || fail "$binary is not stripped"
done
# The command line loads no library of the window's: those come with the
# module, whose dependencies the package names all the same (Depends above).
needed() { readelf -d "$work/root/$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'; }
for library in libQt6Widgets.so.6 libQt6Gui.so.6; do
    ! needed usr/bin/quorvane | grep -qx "$library" || fail "the program itself needs $library"
    needed usr/lib/quorvane/quorvane-window.so | grep -qx "$library" \
        || fail "the window module does not name $library"
done
got=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$work/root/usr/bin/quorvane" --version) \
    || fail "the packaged program's --version failed"
[ "$got" = "Quorvane $version" ] || fail "the packaged program says $got"
echo "PASS: $(basename "$deb"): $(installed_files "$app_id" | wc -l) files, Depends: $(field Depends)"
