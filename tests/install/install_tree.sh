#!/usr/bin/env bash
# `cmake --install` into a staging folder under /usr (DESTDIR), checked file by
# file: nothing missing, nothing more, the right modes, the icons as drawn,
# the menu entry and the catalogue entry naming each other and passing their
# validators, and the installed program taking the user's data folder.
# Leaves the staging folder for the tests that run the installed copy.
set -euo pipefail
build=$1
source_dir=$2
app_id=$3
version=$4
stage=$5
source "$(dirname "$0")/files.sh"
fail() { echo "FAIL: $*" >&2; exit 1; }

rm -rf "$stage"
mkdir -p "$stage"
DESTDIR=$stage cmake --install "$build" --prefix /usr >"$stage.log" 2>&1 \
    || { cat "$stage.log"; fail "cmake --install failed"; }

diff -u <(installed_files "$app_id") <(cd "$stage" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort) \
    || fail "the install holds other files than these (- missing, + not expected)"

while read -r path; do
    mode=$(stat -c %a "$stage/$path")
    case "$path" in
        usr/bin/*) want=755 ;;
        *) want=644 ;;
    esac
    [ "$mode" = "$want" ] || fail "$path has mode $mode, not $want"
    if source=$(icon_source "$source_dir" "$path") && [ -n "$source" ]; then
        cmp -s "$source" "$stage/$path" || fail "$path is not $source"
        case "$path" in
            *.png)
                size=${path#*/hicolor/}
                size=${size%%/*}
                [ "$(png_size "$stage/$path")" = "$size" ] \
                    || fail "$path is $(png_size "$stage/$path"), not $size" ;;
        esac
    fi
done < <(installed_files "$app_id")

entry=$stage/usr/share/applications/$app_id.desktop
metainfo=$stage/usr/share/metainfo/$app_id.metainfo.xml
value() { sed -n "s/^$1=//p" "$entry"; }
[ "$(value Exec)" = "quorvane" ] || fail "the menu entry runs \"$(value Exec)\""
[ "$(value Icon)" = "$app_id" ] || fail "the menu entry shows the icon \"$(value Icon)\""
[ "$(value Name)" = "Quorvane" ] || fail "the menu entry is named \"$(value Name)\""
case ";$(value Categories)" in *";Network;"*) ;; *) fail "the menu entry is not under Network" ;; esac
for want in "<id>$app_id</id>" \
    "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" \
    "<icon type=\"stock\">$app_id</icon>" \
    "<release version=\"$version\" " \
    "<binary>quorvane</binary>" \
    "<screenshot type=\"default\">"; do
    grep -qF "$want" "$metainfo" || fail "the catalogue entry lacks $want"
done
grep -q '<image>https\?://[^<]*</image>' "$metainfo" || fail "the catalogue entry names no screenshot"

desktop-file-validate "$entry" || fail "desktop-file-validate rejects the menu entry"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli rejects the catalogue entry"

# The manual page: made from --help, with every option, and naming no folder
# of the build's (--help names the folder of the copy that runs).
manpage=$stage/usr/share/man/man1/quorvane.1
head -n 2 "$manpage" | grep -q '^\.TH QUORVANE "1" ".*" "Quorvane '"$version"'"' \
    || fail "the manual page has no title line for version $version: $(head -n 2 "$manpage")"
for option in help version folder find; do
    grep -qF -- "\fB\-\-$option\fR" "$manpage" || fail "the manual page does not name --$option"
done
grep -qF "$build" "$manpage" && fail "the manual page names the build folder $build"
sed -n '/^\.SH FILES$/,/^\.SH/p' "$manpage" | grep -q 'data\.dat' \
    || fail "the manual page has no FILES section naming data.dat"

# The installed copy keeps its files in the user's data folder, and says so.
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
help=$(cd "$home" && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_DATA_HOME="$home/data" \
    "$stage/usr/bin/quorvane" --help) || fail "the installed program's --help failed"
case "$help" in
    *"Counter and link files are kept in $home/data/Quorvan"$'\n'*) ;;
    *) fail "the installed program names another folder: $help" ;;
esac
echo "PASS: the install holds $(installed_files "$app_id" | wc -l) files, each as it should be"
