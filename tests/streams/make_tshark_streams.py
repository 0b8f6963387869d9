#!/usr/bin/env python3
"""Writes what tshark says of the streams of every real capture of the corpus
into tshark_streams.txt, which streams_tshark_test.cpp compares Kestrune's
stream numbers and followed bytes with (so the test needs no tshark):

    tests/streams/make_tshark_streams.py [CORPUS_DIR]

CORPUS_DIR defaults to $KESTRUNE_CORPUS_DIR or ../shared/captures. tshark
runs with its default preferences, IP reassembly on, as Follow Stream reads
a capture.

Lines, tab-separated:
    F  FILE  FRAMES                      the number of frames tshark read
    U  FILE                              tshark reads no frame of it
    N  FILE  FRAME  TCP  UDP             a frame's tcp.stream and udp.stream
                                         (comma-separated when several; frames
                                         with neither are left out)
    S  FILE  tcp|udp  STREAM  SIDE  LENGTH  SHA256
                                         one side of `-z follow,P,raw,STREAM`,
                                         a gap as tshark writes it
"""
import binascii
import hashlib
import os
import re
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
GOLDEN = os.path.join(HERE, "tshark_streams.txt")
FIELDS = re.compile(r"^(\d+)\t([\d,]*)\t([\d,]*)$")
FILTER = re.compile(r"^Filter: \w+\.stream eq (\d+)$")
DATA = re.compile(r"^(\t?)([0-9a-f]+)$")


def numbers(path):
    done = subprocess.run(["tshark", "-n", "-r", path, "-T", "fields", "-e", "frame.number", "-e", "tcp.stream",
                           "-e", "udp.stream"], capture_output=True, text=True)
    return [m.groups() for line in done.stdout.splitlines() if (m := FIELDS.match(line))]


def follow(path, protocol, count):
    """{stream: [side 0 bytes, side 1 bytes]}"""
    if count == 0:
        return {}
    arguments = ["tshark", "-q", "-n", "-r", path]
    for n in range(count):
        arguments += ["-z", f"follow,{protocol},raw,{n}"]
    done = subprocess.run(arguments, capture_output=True, text=True)
    out, current = {}, None
    for line in done.stdout.splitlines():
        if m := FILTER.match(line):
            current = int(m.group(1))
            out[current] = [b"", b""]
        elif (d := DATA.match(line)) and current is not None:
            out[current][1 if d.group(1) else 0] += binascii.unhexlify(d.group(2))
    return out


def stream_count(rows, column):
    values = [int(v) for row in rows for v in row[column].split(",") if v]
    return max(values) + 1 if values else 0


def run_file(name, real):
    path = os.path.join(real, name)
    rows = numbers(path)
    if not rows:
        return [f"U\t{name}"]
    lines = [f"F\t{name}\t{len(rows)}"]
    lines += [f"N\t{name}\t{frame}\t{tcp}\t{udp}" for frame, tcp, udp in rows if tcp or udp]
    for protocol, column in (("tcp", 1), ("udp", 2)):
        for stream, sides in sorted(follow(path, protocol, stream_count(rows, column)).items()):
            for side, data in enumerate(sides):
                lines.append(f"S\t{name}\t{protocol}\t{stream}\t{side}\t{len(data)}\t{hashlib.sha256(data).hexdigest()}")
    return lines


def main():
    corpus = sys.argv[1] if len(sys.argv) > 1 else os.environ.get(
        "KESTRUNE_CORPUS_DIR", os.path.join(HERE, "..", "..", "..", "shared", "captures"))
    real = os.path.join(corpus, "real")
    files = sorted(os.listdir(real))
    with ThreadPoolExecutor(max_workers=6) as pool:
        results = list(pool.map(lambda name: run_file(name, real), files))
    with open(GOLDEN, "w", encoding="utf-8") as out:
        out.write("# tshark's stream numbers and followed streams of the corpus; made by make_tshark_streams.py\n")
        out.write("# " + subprocess.run(["tshark", "--version"], capture_output=True, text=True)
                  .stdout.splitlines()[0] + "\n")
        for lines in results:
            out.write("".join(line + "\n" for line in lines))


if __name__ == "__main__":
    main()
