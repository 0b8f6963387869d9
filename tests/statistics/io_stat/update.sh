#!/bin/sh
# Writes what tshark's io,stat prints for each case of cases.txt into
# expected/N.txt (N: the case's place in the list), so that the test needs
# no tshark; for review (git diff) after a change of the cases or of tshark.
#
#   tests/statistics/io_stat/update.sh [CORPUS_FOLDER]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
corpus=${1:-${KESTRUNE_CORPUS_DIR:-"$here/../../../../shared/captures"}}
mkdir -p "$here/expected"
rm -f "$here/expected/"*.txt
python3 - "$here" "$corpus" <<'PY'
import subprocess, sys
here, corpus = sys.argv[1], sys.argv[2]
cases = [l.rstrip('\n') for l in open(f'{here}/cases.txt') if l.strip() and not l.startswith('#')]
for n, case in enumerate(cases, 1):
    capture, interval, *filters = case.split('\t')
    # tshark splits its argument at every comma: a filter holds none, and
    # every frame is an empty one.
    assert not any(',' in f for f in filters), case
    stat = ','.join(['io,stat', interval] + filters)
    out = subprocess.run(['tshark', '-q', '-r', f'{corpus}/real/{capture}', '-z', stat],
                         check=True, capture_output=True, text=True).stdout
    open(f'{here}/expected/{n}.txt', 'w').write(out)
PY
git -C "$here" status --short -- .
