#!/usr/bin/env bash
# The program names first the libraries most of the loader's lookups end in
# (cmake/loadorder.cmake): every symbol must still bind to the library it
# binds to in the plain link, at start and through a find.
set -euo pipefail
program=$1
plain=$2
sanitize=$3
fail() { echo "FAIL: $*" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

needed() { readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'; }
first_of() { needed "$1" | grep -n -m1 -E "$2" | cut -d: -f1; }
if [ "$sanitize" != ON ]; then
    [ "$(first_of "$program" '^libcrypto\.so')" -lt "$(first_of "$program" '^libcurl\.so')" ] \
        || fail "the program does not name libcrypto before libcurl: $(needed "$program" | tr '\n' ' ')"
fi
! needed "$plain" | grep -q '^libcrypto\.so' || fail "the plain link names libcrypto itself"

# Each binding the loader makes: who asks for which symbol, and who answers.
bindings() { # bindings COPY ARGUMENTS...
    local copy=$1
    shift
    (cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY LD_DEBUG=bindings XDG_DATA_HOME="$work/data" \
        "$copy" "$@" 2>&1 >/dev/null || true) \
        | sed -n 's/^[[:space:]]*[0-9]*:[[:space:]]*binding file \(.*\) \[0\] to \(.*\) \[0\]: \(.*\)$/\1|\3|\2/p' \
        | sed "s#$copy#PROGRAM#g" | LC_ALL=C sort -u
}
mkdir -p "$work/folder"
for run in "--version" "--folder $work/folder --find http://127.0.0.1:1/"; do
    # shellcheck disable=SC2086 # the arguments of a run, split on purpose
    bindings "$program" $run >"$work/ordered"
    # shellcheck disable=SC2086
    bindings "$plain" $run >"$work/plain"
    [ "$(wc -l <"$work/plain")" -gt 1000 ] || fail "$run: only $(wc -l <"$work/plain") bindings seen"
    # A function bound when first called may be called in one run and not in
    # the other (a thread that waits or not), and one symbol may be looked up
    # more than one way (the sanitizer's dlsym(RTLD_NEXT)): of the symbols
    # both runs look up, each must be answered by the same libraries.
    moved=$(awk -F'|' '{key = $1 "|" $2} NR == FNR {plain[key] = plain[key] " " $3; next}
        {here[key] = here[key] " " $3}
        END {for (key in here) if ((key in plain) && plain[key] != here[key])
            print key ": " plain[key] " in the plain link," here[key] " here"}' \
        "$work/plain" "$work/ordered")
    [ -z "$moved" ] || fail "$run binds symbols elsewhere than the plain link:"$'\n'"$(head -n 20 <<<"$moved")"
    shared=$(LC_ALL=C join -t'|' -j1 <(cut -d'|' -f1,2 "$work/plain" | tr '|' '#' | LC_ALL=C sort) \
        <(cut -d'|' -f1,2 "$work/ordered" | tr '|' '#' | LC_ALL=C sort) | wc -l)
    echo "$run: $shared bindings alike"
done
echo "PASS: every symbol binds to the library of the plain link"
