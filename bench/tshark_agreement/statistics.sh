#!/usr/bin/env bash
# Agreement of the statistics (conversations, endpoints, protocol hierarchy)
# with tshark's tables over the whole corpus, row by row: runs the corpus
# test's shards, prints every row that differs and then the rows by table
# and kind, with the figure.
#   bench/tshark_agreement/statistics.sh [BUILD]   (default build/test, built there when missing)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
build="${1:-$repo/build/test}"
binary="$build/tests/statistics/statistics_test"
if [[ ! -x "$binary" ]]; then
  cmake --build "$build" -j6 --target statistics_test >/dev/null
fi
command -v tshark >/dev/null || { echo "tshark not installed" >&2; exit 1; }
"$binary" --gtest_filter='Corpus/*' --gtest_brief=1 | python3 -c '
import collections, re, sys
kinds = collections.Counter()
totals = [0] * 6
for line in sys.stdin:
    m = re.match(r"rows equal to tshark.s: (\d+) of (\d+) \((\d+) rows .*?, (\d+) of files tshark cannot read; (\d+) frames", line)
    if m:
        for i, v in enumerate(m.groups()):
            totals[i] += int(v)
        continue
    k = re.match(r"  (\d+) (.+)$", line)
    if k:
        kinds[k.group(2)] += int(k.group(1))
        continue
    if " only in " in line or " ours " in line or "Failure" in line or "cannot read" in line:
        print(line, end="")
equal, rows, apart, unreadable, turned_away = totals[:5]
print(f"\nrows equal to tshark\x27s: {equal} of {rows} ({100.0 * equal / max(rows, 1):.2f} %)")
print(f"set apart: {apart} rows of files inside encapsulations the dissector does not decode, "
      f"{unreadable} rows of files tshark cannot read; {turned_away} frames the decoding turns away left out")
for kind, count in kinds.most_common():
    print(f"  {count} {kind}")
'
