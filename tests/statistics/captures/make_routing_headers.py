#!/usr/bin/env python3
"""Writes routing-headers.pcap: UDP over IPv6 from 2001:db8::1 to 2001:db8::2
behind routing headers that name another final destination or none, with
documentation addresses (RFC 3849) and locally administered MAC addresses.
Frame by frame: type 0 with two addresses and two segments left (the last,
::4, is the final destination); type 2 with one left (the home address ::3);
a segment routing header (type 4) whose first listed segment ::5 is the
final one; type 0 with none left (the header's own ::2); no routing header.
    tests/statistics/captures/make_routing_headers.py   (writes it beside itself)
"""
import os
import struct


def address(last):
    return bytes.fromhex("20010db8" + "00" * 11) + bytes([last])


def frame(routing, payload=b"kestrune"):
    udp = struct.pack(">HHHH", 5000, 5001, 8 + len(payload), 0) + payload
    next_header = 43 if routing else 17
    body = routing + udp
    ip = struct.pack(">IHBB", 0x60000000, len(body), next_header, 64) + address(1) + address(2)
    return bytes.fromhex("020000000002" "020000000001" "86dd") + ip + body


def routing(kind, segments_left, addresses, last_entry=0):
    header = struct.pack(">BBBB", 17, 2 * len(addresses), kind, segments_left)
    header += struct.pack(">BBH", last_entry, 0, 0) if kind == 4 else b"\0\0\0\0"
    return header + b"".join(addresses)


frames = [
    frame(routing(0, 2, [address(3), address(4)])),
    frame(routing(2, 1, [address(3)])),
    frame(routing(4, 1, [address(5), address(2)], last_entry=1)),
    frame(routing(0, 0, [address(3)])),
    frame(b""),
]
out = struct.pack("<IHHiIII", 0xA1B2C3D4, 2, 4, 0, 0, 65535, 1)
for i, f in enumerate(frames):
    out += struct.pack("<IIII", 1700000000 + i, 0, len(f), len(f)) + f
with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "routing-headers.pcap"), "wb") as f:
    f.write(out)
