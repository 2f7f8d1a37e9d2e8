#!/usr/bin/env bash
# The built program's command line with no display at all: what --help,
# --version and mistakes print, on which stream, with which exit code, and
# which folder --help names for a copy beside its files and an installed one.
set -euo pipefail
program=$1
app_id=$2
version=$3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# Runs a copy of the program with no display; sets rc, out and err.
run() {
    local copy=$1
    shift
    rc=0
    (cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \
        XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work/runtime" \
        "$copy" "$@") >"$work/out" 2>"$work/err" || rc=$?
    out=$(cat "$work/out"; echo .)
    out=${out%.}
    err=$(cat "$work/err"; echo .)
    err=${err%.}
}

expect() { # expect WHAT EXPECTED ACTUAL
    [ "$2" = "$3" ] || fail "$1: expected $(printf %q "$2"), got $(printf %q "$3")"
}

mkdir -m 700 "$work/runtime"
# A copy in a folder it may write, as an unpacked one, and one laid out as installed.
mkdir -p "$work/portable" "$work/prefix/bin" "$work/prefix/share/applications"
cp "$program" "$work/portable/quorvane"
cp "$program" "$work/prefix/bin/quorvane"
printf '[Desktop Entry]\n' >"$work/prefix/share/applications/$app_id.desktop"
portable=$work/portable/quorvane
installed=$work/prefix/bin/quorvane

for option in --version -v; do
    run "$portable" "$option"
    expect "$option: exit code" 0 "$rc"
    expect "$option: standard output" "Quorvane $version"$'\n' "$out"
    expect "$option: standard error" "" "$err"
done

run "$portable" --help
expect "--help: exit code" 0 "$rc"
expect "--help: standard error" "" "$err"
expect "--help: first line" "Usage: quorvane [options]" "${out%%$'\n'*}"
case "$out" in *"--folder <folder>"*) ;; *) fail "--help does not name --folder: $out" ;; esac
case "$out" in
    *$'\nFiles:\n  Counter and link files are kept in '"$work/portable"$'\n  (beside the program, whose folder takes them).\n') ;;
    *) fail "--help of a copy beside its files names another folder: $out" ;;
esac

run "$installed" --help
expect "--help of an installed copy: exit code" 0 "$rc"
case "$out" in
    *$'\n  Counter and link files are kept in '"$work/data/Quorvan"$'\n  (your data folder: the program is installed, or its folder takes no files).\n') ;;
    *) fail "--help of an installed copy names another folder: $out" ;;
esac
[ ! -e "$work/data" ] || fail "--help made the data folder"

run "$portable" --folder "$work/portable" --help
case "$out" in
    *"kept in $work/portable"$'\n  (the folder given with --folder).\n') ;;
    *) fail "--help with --folder names another folder: $out" ;;
esac

run "$portable" --bogus
expect "--bogus: exit code" 2 "$rc"
expect "--bogus: standard output" "" "$out"
expect "--bogus: standard error" \
    "quorvane: Unknown option 'bogus'."$'\n''Run "quorvane --help" to see what it takes.'$'\n' "$err"

run "$portable" --folder "$work/missing"
expect "--folder missing: exit code" 2 "$rc"
expect "--folder missing: standard output" "" "$out"
case "$err" in
    "quorvane: The folder $work/missing given with --folder does not exist."$'\n'*) ;;
    *) fail "--folder missing: standard error $err" ;;
esac

run "$portable" http://www.example.com/
expect "an argument that is no option: exit code" 2 "$rc"

# An argument's bytes come back as typed, also where they are not UTF-8.
run "$portable" $'caf\xe9'
expect "a Latin-1 argument: exit code" 2 "$rc"
expect "a Latin-1 argument: standard error" \
    'quorvane: Unexpected argument "'$'caf\xe9''".'$'\n''Run "quorvane --help" to see what it takes.'$'\n' "$err"

# Mistakes in the find options end before any find, with nothing on standard output.
run "$portable" --find a.example --header "no colon"
expect "--header without a colon: exit code" 2 "$rc"
expect "--header without a colon: standard output" "" "$out"
expect "--header without a colon: standard error" \
    'quorvane: --header takes a line "Name: value", not "no colon".'$'\n''Run "quorvane --help" to see what it takes.'$'\n' "$err"
run "$portable" --jobs 4
expect "--jobs without a find: exit code" 2 "$rc"
expect "--jobs without a find: standard error" \
    "quorvane: --jobs goes with --find, --input or --links."$'\n''Run "quorvane --help" to see what it takes.'$'\n' "$err"
run "$portable" --input "$work/no-such-list"
expect "--input of a missing file: exit code" 2 "$rc"
expect "--input of a missing file: standard error" \
    "quorvane: The file $work/no-such-list given with --input cannot be opened: No such file or directory."$'\n' "$err"
# An empty list of addresses is no find and no failure.
rc=0
out=$(cd "$work" && printf '# nothing yet\n\n' | env -u DISPLAY -u WAYLAND_DISPLAY \
    XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work/runtime" \
    "$portable" --folder "$work/portable" --input - --format links 2>&1) || rc=$?
expect "--input of no addresses: exit code" 0 "$rc"
expect "--input of no addresses: output" "" "$out"
[ ! -e "$work/portable/data.dat" ] || fail "--input of no addresses took a number"

# The window itself does need a display: so the runs above really had none.
# It says so in a line of its own instead of Qt's abort, and makes no folder.
for copy in "$portable" "$installed"; do
    run "$copy"
    expect "the window without a display: exit code" 2 "$rc"
    expect "the window without a display: standard output" "" "$out"
    expect "the window without a display: standard error" \
        "quorvane: there is no display to open the window on; --find ADDRESS works without one."$'\n' "$err"
done
[ ! -e "$work/data" ] || fail "the window without a display made the data folder"

# The window is a module of its own, loaded only to open it: the commands
# above ran from copies without it. A platform that needs no display gets as
# far as loading it, and a copy without it, or with a damaged one, says which
# file it could not load.
window_rc=0
(cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen \
    XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work/runtime" "$portable") \
    >"$work/out" 2>"$work/err" || window_rc=$?
expect "the window without its module: exit code" 2 "$window_rc"
expect "the window without its module: standard error" \
    "quorvane: cannot open the window: neither $work/portable/quorvane-window.so nor $work/lib/quorvane/quorvane-window.so exists." \
    "$(cat "$work/err")"
mkdir -p "$work/prefix/lib/quorvane"
printf 'no module\n' >"$work/prefix/lib/quorvane/quorvane-window.so"
window_rc=0
(cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen \
    XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work/runtime" "$installed") \
    >"$work/out" 2>"$work/err" || window_rc=$?
expect "the window with a damaged module: exit code" 2 "$window_rc"
case "$(cat "$work/err")" in
    "quorvane: cannot open the window: Cannot load library $work/prefix/lib/quorvane/quorvane-window.so: "*) ;;
    *) fail "the window with a damaged module: standard error $(cat "$work/err")" ;;
esac
echo "PASS: --help, --version, mistakes, the window without a display and without its module"
