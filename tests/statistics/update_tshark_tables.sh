#!/usr/bin/env bash
# Writes tshark's statistics tables of the captures the golden test compares
# ours with (tests/statistics/tshark/NAME.txt, one per capture of the corpus's
# real/ folder), so that the test needs no tshark. The first line is the
# command, which the test checks against its own, then tshark's output.
#   tests/statistics/update_tshark_tables.sh [CAPTURE-NAME...]   (default: the files there now)
# Review the diff before committing it: it becomes what is right.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
corpus="${KESTRUNE_CORPUS_DIR:-$repo/../shared/captures}"
command -v tshark >/dev/null || { echo "tshark not installed (scripts/install-deps.sh --test)" >&2; exit 1; }

# The same tables, in the same order, as tshark_table_arguments() in
# tests/statistics/tshark_tables.cpp.
arguments=(-q -n)
for table in conv,eth endpoints,eth endpoints,tcp endpoints,udp conv,ip conv,ipv6 conv,tcp conv,udp \
             endpoints,ip endpoints,ipv6 io,phs; do
  arguments+=(-z "$table")
done

if (($#)); then
  names=("$@")
else
  names=()
  for f in "$here"/tshark/*.txt; do names+=("$(basename "$f" .txt)"); done
fi
for name in "${names[@]}"; do
  # Our own crafted captures lie in captures/ here, the rest in the corpus.
  if [[ -f "$here/captures/$name" ]]; then
    capture="$here/captures/$name" shown="captures/$name"
  else
    capture="$corpus/real/$name" shown="real/$name"
  fi
  [[ -f "$capture" ]] || { echo "no capture $capture" >&2; exit 1; }
  {
    echo "# tshark ${arguments[*]} -r $shown"
    LC_ALL=C TZ=UTC tshark "${arguments[@]}" -r "$capture" 2>/dev/null
  } >"$here/tshark/$name.txt"
  echo "wrote tests/statistics/tshark/$name.txt"
done
