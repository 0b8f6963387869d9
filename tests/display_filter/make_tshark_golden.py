#!/usr/bin/env python3
"""Writes tshark's answers to the display filters of tshark_expressions.txt,
file by file over the real captures of the corpus, into tshark_golden.txt,
which tshark_agreement_test.cpp compares Kestrune's answers with.

    tests/display_filter/make_tshark_golden.py [CORPUS_DIR] [--check N]

CORPUS_DIR defaults to $KESTRUNE_CORPUS_DIR or ../shared/captures. tshark
runs once per file with every filter as a Lua tap of its own (one run
instead of one per filter and file); --check N then asks `tshark -Y` itself
for N (file, filter) pairs picked at random and fails when one differs.

tshark runs with reassembly off and with TCP's sequence numbers as sent,
as Kestrune sees each frame alone.
"""
import os
import random
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
EXPRESSIONS = os.path.join(HERE, "tshark_expressions.txt")
GOLDEN = os.path.join(HERE, "tshark_golden.txt")
PREFERENCES = [
    "-o", "ip.defragment:FALSE",
    "-o", "ipv6.defragment:FALSE",
    "-o", "tcp.desegment_tcp_streams:FALSE",
    "-o", "tcp.relative_sequence_numbers:FALSE",
]


def read_expressions():
    with open(EXPRESSIONS, encoding="utf-8") as f:
        return [line.rstrip("\n") for line in f if line.strip() and not line.startswith("#")]


def lua_script(expressions):
    # A tap over every frame first: where tshark hands a frame to no tap
    # (it happens, to a frame whose dissection fails early), the file's
    # answers are asked of -Y instead.
    lines = ['local every = Listener.new(nil, "frame")',
             'function every.packet(pinfo) io.write("-1 ", pinfo.number, "\\n") end']
    for i, expression in enumerate(expressions):
        if "]==]" in expression:
            sys.exit(f"expression {i} cannot be quoted for Lua: {expression}")
        lines.append(f"local tap{i} = Listener.new(nil, [==[{expression}]==])")
        lines.append(f'function tap{i}.packet(pinfo) io.write("{i} ", pinfo.number, "\\n") end')
    return "\n".join(lines) + "\n"


def run_file(path, script):
    """{expression index: [frame numbers]}, or None when tshark cannot read the file."""
    done = subprocess.run(["tshark", "-q", "-n", "-r", path, "-X", f"lua_script:{script}"] + PREFERENCES,
                          capture_output=True, text=True)
    if done.returncode != 0:
        return None
    found = {}
    for line in done.stdout.splitlines():
        index, number = line.split()
        found.setdefault(int(index), []).append(int(number))
    tapped = found.pop(-1, [])
    if tapped != run_filter(path, "frame"):
        return {i: numbers for i, e in enumerate(read_expressions()) if (numbers := run_filter(path, e))}
    return {i: sorted(set(numbers)) for i, numbers in found.items()}


def run_filter(path, expression):
    done = subprocess.run(["tshark", "-n", "-r", path, "-Y", expression, "-T", "fields", "-e", "frame.number"]
                          + PREFERENCES, capture_output=True, text=True, check=True)
    return [int(n) for n in done.stdout.split()]


def main():
    args = sys.argv[1:]
    check = 0
    if "--check" in args:
        at = args.index("--check")
        check = int(args[at + 1])
        del args[at:at + 2]
    corpus = args[0] if args else os.environ.get("KESTRUNE_CORPUS_DIR",
                                                 os.path.join(HERE, "..", "..", "..", "shared", "captures"))
    real = os.path.join(corpus, "real")
    files = sorted(os.listdir(real))
    expressions = read_expressions()
    with tempfile.NamedTemporaryFile("w", suffix=".lua", delete=False) as f:
        f.write(lua_script(expressions))
        script = f.name
    try:
        with ThreadPoolExecutor(max_workers=8) as pool:
            results = list(pool.map(lambda name: run_file(os.path.join(real, name), script), files))
    finally:
        os.unlink(script)

    with open(GOLDEN, "w", encoding="utf-8") as out:
        out.write("# tshark's frame numbers for tshark_expressions.txt; made by make_tshark_golden.py\n")
        out.write("# " + subprocess.run(["tshark", "--version"], capture_output=True, text=True)
                  .stdout.splitlines()[0] + "\n")
        for i, expression in enumerate(expressions):
            out.write(f"E\t{i}\t{expression}\n")
        for name, found in zip(files, results):
            if found is None:
                out.write(f"U\t{name}\n")
                continue
            for i in sorted(found):
                out.write(f"R\t{name}\t{i}\t{','.join(map(str, found[i]))}\n")

    if check:
        rng = random.Random(1)
        readable = [(name, found) for name, found in zip(files, results) if found is not None]
        for _ in range(check):
            name, found = rng.choice(readable)
            # Half of them where tshark found frames, which most pairs have none of.
            i = rng.choice(sorted(found)) if found and rng.random() < 0.5 else rng.randrange(len(expressions))
            direct = run_filter(os.path.join(real, name), expressions[i])
            if direct != found.get(i, []):
                sys.exit(f"the Lua tap and -Y differ for {name}, {expressions[i]!r}: "
                         f"{found.get(i, [])} against {direct}")
        print(f"{check} pairs checked against tshark -Y")


if __name__ == "__main__":
    main()
