#!/bin/sh
# The golden set (see README.md beside this script).
#
#   golden.sh check KESTRUNE_INSPECT      every case of TESTLIST against expected/, a diff on mismatch
#   golden.sh update KESTRUNE_INSPECT     writes expected/ again, for review with git diff
#   golden.sh captures GOLDEN_CAPTURES    writes the crafted captures again
#   golden.sh check-captures GOLDEN_CAPTURES   the crafted captures against their generator
#
# The outputs hold times of day: they are taken in UTC, whatever the zone of
# the machine that runs them.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
mode=${1:?"usage: golden.sh check|update|captures|check-captures PROGRAM"}
program=${2:?"golden.sh $mode needs the program to run"}
# The cases run in this folder: the program's path must not depend on where
# this script was started.
program=$(cd "$(dirname "$program")" && pwd)/$(basename "$program")
TZ=UTC
LC_ALL=C.UTF-8
export TZ LC_ALL

# write_outputs FOLDER: each case's outputs into FOLDER. The program runs in
# this folder, so that its messages name the capture as TESTLIST does, the
# same on every machine.
write_outputs() {
    out=$1
    cd "$here"
    grep -v -e '^#' -e '^[[:space:]]*$' TESTLIST | while read -r name capture options; do
        if [ ! -f "captures/$capture" ]; then
            echo "golden.sh: $name: no capture captures/$capture" >&2
            exit 1
        fi
        status=0
        # shellcheck disable=SC2086 # the options are words
        "$program" $options "captures/$capture" >"$out/$name.records" 2>"$out/$name.stderr" || status=$?
        # A case that fails or complains keeps its status and its words.
        if [ "$status" -ne 0 ] || [ -s "$out/$name.stderr" ]; then
            { echo "exit status $status"; cat "$out/$name.stderr"; } >"$out/$name.status"
        fi
        rm "$out/$name.stderr"
        # shellcheck disable=SC2086
        "$program" --layers $options "captures/$capture" >"$out/$name.layers" 2>/dev/null || true
        # shellcheck disable=SC2086
        "$program" --log $options "captures/$capture" >"$out/$name.log" 2>/dev/null || true
    done
}

case $mode in
check)
    actual=$(mktemp -d)
    trap 'rm -rf "$actual"' EXIT
    write_outputs "$actual"
    # "Only in" names a case added or gone without its outputs.
    if ! diff -ru "$here/expected" "$actual"; then
        echo "golden.sh: the outputs above differ from tests/golden/expected." >&2
        echo "golden.sh: when the change is meant, run tests/golden/update.sh and review git diff." >&2
        exit 1
    fi
    ;;
update)
    rm -rf "$here/expected"
    mkdir "$here/expected"
    write_outputs "$here/expected"
    ;;
captures)
    "$program" "$here/captures"
    ;;
check-captures)
    made=$(mktemp -d)
    trap 'rm -rf "$made"' EXIT
    "$program" "$made"
    for file in "$made"/*; do
        name=$(basename "$file")
        if ! cmp "$file" "$here/captures/$name"; then
            echo "golden.sh: captures/$name is not what the generator writes;" \
                "run tests/golden/update.sh --captures and review the outputs" >&2
            exit 1
        fi
    done
    ;;
*)
    echo "golden.sh: unknown mode $mode" >&2
    exit 2
    ;;
esac
