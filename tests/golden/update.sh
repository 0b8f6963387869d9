#!/bin/sh
# Writes the golden set's expected outputs again, for review (git diff)
# when a change of what kestrune-inspect prints is meant; with --captures,
# first the crafted captures too. Uses the test build (cmake --preset test).
#
#   tests/golden/update.sh [--captures] [BUILD_FOLDER]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
captures=no
if [ "${1:-}" = --captures ]; then
    captures=yes
    shift
fi
build=${1:-"$here/../../build/test"}
if [ "$captures" = yes ]; then
    sh "$here/golden.sh" captures "$build/tests/golden/golden-captures"
fi
sh "$here/golden.sh" update "$build/tools/kestrune-inspect"
git -C "$here" status --short -- .
