#!/usr/bin/env python3
"""Runs one benchmark of two builds in turn, in the same invocation, and
prints the fastest and the median of each figure for both and their ratio.

  bench/compare_builds.py BEFORE_BUILD AFTER_BUILD ROUNDS BENCH [ARGS...]

BENCH is the benchmark's path under the build folder, such as
bench/gui_intake/gui_intake_bench. Each round runs the build before, then
this build, so that both meet the same spells of a busy machine. The
figures are read from what the benchmarks print:

  gui_intake_bench --front ...   us/packet at each held count
  file_open_bench                the open's seconds (open_s=)
  store_bench --file|--frame ... KB resident and counted per packet, ns per append
"""
import os
import re
import statistics
import subprocess
import sys

PATTERNS = [
    # gui_intake_bench --front
    (re.compile(r"^front=(\S+)\s+frame=\s*(\d+)\s+held=\s*(\d+)\s+([\d.]+) us/packet"),
     lambda m: {f"{m[1]} frame={m[2]} held={m[3]} us/packet": float(m[4])}),
    # file_open_bench
    (re.compile(r"^open_s=([\d.]+)"), lambda m: {"open s": float(m[1])}),
    # store_bench
    (re.compile(r"^(.+?)\s+packets=\s*(\d+)\s+([\d.]+) KB resident per packet\s+([\d.]+) KB counted\s+([\d.]+) ns"),
     lambda m: {f"{m[1].strip()} packets={m[2]} KB resident": float(m[3]),
                f"{m[1].strip()} packets={m[2]} KB counted": float(m[4]),
                f"{m[1].strip()} packets={m[2]} ns/append": float(m[5])}),
]


def figures(output):
    found = {}
    for line in output.splitlines():
        for pattern, read in PATTERNS:
            m = pattern.search(line)
            if m:
                found.update(read(m))
    return found


def main():
    if len(sys.argv) < 5:
        sys.exit(__doc__)
    before, after, rounds, bench, args = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4], sys.argv[5:]
    env = dict(os.environ, QT_QPA_PLATFORM=os.environ.get("QT_QPA_PLATFORM", "offscreen"))
    seen = {before: {}, after: {}}
    for round_number in range(rounds):
        for build in (before, after):
            run = subprocess.run([os.path.join(build, bench), *args], capture_output=True, text=True, env=env)
            if run.returncode != 0:
                sys.exit(f"{build}: {bench} failed ({run.returncode}):\n{run.stdout}{run.stderr}")
            for key, value in figures(run.stdout).items():
                seen[build].setdefault(key, []).append(value)
        print(f"round {round_number + 1} of {rounds} done", file=sys.stderr, flush=True)
    print(f"{bench} {' '.join(args)}: {rounds} rounds, before = {before}, after = {after}")
    for key in seen[before]:
        old, new = seen[before][key], seen[after].get(key, [])
        if not new:
            continue
        old_min, new_min = min(old), min(new)
        old_med, new_med = statistics.median(old), statistics.median(new)
        print(f"  {key}: before min {old_min:.3f} median {old_med:.3f}; after min {new_min:.3f} "
              f"median {new_med:.3f}; after/before {new_min / old_min:.3f} (min), {new_med / old_med:.3f} (median)")


if __name__ == "__main__":
    main()
