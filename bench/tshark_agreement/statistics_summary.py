#!/usr/bin/env python3
"""Runs the statistics' corpus comparison with tshark (the shards of the test
Corpus/* of tests/statistics/), prints every row that differs, then the figure
over all shards and the differing rows by table and kind, most first.
    statistics_summary.py STATISTICS_TEST_BINARY
"""
import collections
import re
import subprocess
import sys

SHARD = re.compile(r"rows equal to tshark.s: (\d+) of (\d+) \((\d+) rows .*?, (\d+) of files tshark cannot read; "
                   r"(\d+) frames")
KIND = re.compile(r"  (\d+) (.+)$")


def main():
    run = subprocess.run([sys.argv[1], "--gtest_filter=Corpus/*", "--gtest_brief=1"], capture_output=True, text=True)
    kinds = collections.Counter()
    equal = rows = apart = unreadable = turned_away = 0
    for line in run.stdout.splitlines():
        if shard := SHARD.match(line):
            e, r, a, u, t = map(int, shard.groups())
            equal, rows, apart, unreadable, turned_away = equal + e, rows + r, apart + a, unreadable + u, turned_away + t
        elif kind := KIND.match(line):
            kinds[kind.group(2)] += int(kind.group(1))
        elif " only in " in line or " ours " in line or "Failure" in line or "cannot read" in line:
            print(line)
    print(f"\nrows equal to tshark's: {equal} of {rows} ({100.0 * equal / max(rows, 1):.2f} %)")
    print(f"set apart: {apart} rows of files inside encapsulations the dissector does not decode, {unreadable} rows "
          f"of files tshark cannot read; {turned_away} frames the decoding turns away left out")
    for kind, count in kinds.most_common():
        print(f"  {count} {kind}")
    return run.returncode


if __name__ == "__main__":
    sys.exit(main())
