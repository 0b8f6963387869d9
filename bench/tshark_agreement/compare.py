#!/usr/bin/env python3
"""Agreement of kestrune-inspect with tshark, frame by frame, over capture files.

For every frame, tshark's protocol list and fields are classified by the same
rules as Kestrune's frame decoding (IPv4 first, then IPv6, ARP, Ethernet;
TCP, then UDP, then ICMP above IPv4; a field that is not there fails the
frame, except ARP's addresses, which become "N/A"), and the result is
compared with what kestrune-inspect prints: protocol class, addresses, ports,
ICMP type and code, hardware addresses and length.

Only frames whose protocols the dissector decodes are compared: a frame in
which tshark finds one of the classified kinds (Ethernet, IPv4, IPv6, ARP,
TCP, UDP, ICMP) inside a protocol the dissector does not follow (MPLS, PPPoE,
Teredo, an unknown link type...) is counted apart, by that protocol. What
tshark shows after an ICMP or ICMPv6 header is the packet an error message
quotes, which is not a layer of the frame for Kestrune, so it is left out.

tshark runs with IP reassembly off, as Kestrune sees each frame alone.

  compare.py --inspect PATH [--tshark PATH] [--jobs N] [--examples N] FILE...
"""

import argparse
import collections
import concurrent.futures
import ipaddress
import json
import os
import subprocess
import sys

# tshark's names of the protocols the dissector decodes, up to the transport
# layer (what it shows above TCP and UDP decides nothing here). "ethertype" is
# tshark's own step between a link layer and what its EtherType names.
DECODED = {
    "eth", "ethertype", "vlan", "ieee8021ad", "llc", "null", "loop", "sll", "raw",
    "ip", "ipv6", "ipv6.hopopts", "ipv6.routing", "ipv6.fraghdr", "ipv6.dstopts", "ah",
    "gre", "tcp", "udp", "icmp", "icmpv6", "igmp", "arp", "vxlan", "geneve",
}
# The layer kinds the classification asks about.
KINDS = {"eth", "ip", "ipv6", "arp", "tcp", "udp", "icmp"}
# The headers after which tshark shows an error message's quoted packet.
QUOTING = {"icmp", "icmpv6"}

FIELDS = [
    "frame.number", "frame.protocols", "frame.len",
    "eth.src", "eth.dst", "ip.src", "ip.dst", "ipv6.src", "ipv6.dst",
    "tcp.srcport", "tcp.dstport", "udp.srcport", "udp.dstport", "icmp.type", "icmp.code",
    "arp.src.proto_ipv4", "arp.dst.proto_ipv4", "arp.src.proto", "arp.dst.proto",
    "isl.type",
]
TSHARK_OPTIONS = [
    "-n",
    "-o", "ip.defragment:FALSE",
    "-o", "ipv6.defragment:FALSE",
    "-o", "tcp.desegment_tcp_streams:FALSE",
    "-o", "udp.try_heuristic_first:FALSE",
]
COMPARED = ["protocol", "src_ip", "dst_ip", "src_port", "dst_port", "icmp_type", "icmp_code",
            "mac_src", "mac_dst", "length"]
ERROR = "(parse error)"


class Unreadable(Exception):
    """A field the classification reads is not there."""


class TsharkCannotRead(Exception):
    """tshark cannot read the file at all (a link type it does not know, say)."""


def tshark_frames(tshark, path):
    command = [tshark, "-r", path, *TSHARK_OPTIONS, "-T", "fields", "-E", "separator=/t",
               "-E", "occurrence=f", "-E", "quote=n"]
    for field in FIELDS:
        command += ["-e", field]
    run = subprocess.run(command, capture_output=True, text=True, errors="replace")
    frames = {}
    if run.returncode != 0 and not run.stdout:
        lines = [l for l in run.stderr.splitlines() if l and "dangerous" not in l]
        raise TsharkCannotRead(lines[-1] if lines else f"exit status {run.returncode}")
    for line in run.stdout.splitlines():
        values = line.split("\t")
        if len(values) != len(FIELDS):
            continue
        record = dict(zip(FIELDS, values))
        frames[int(record["frame.number"])] = record
    return frames


def inspect_frames(inspect, path):
    run = subprocess.run([inspect, path], capture_output=True, text=True, errors="replace")
    frames = {}
    for line in run.stdout.splitlines():
        record = json.loads(line)
        frames[record["frame"]] = record
    return frames, run.returncode, run.stderr.strip()


def arp_address(fields, ipv4_field, bytes_field):
    """ARP protocol address as the dissector writes it, from tshark's fields."""
    if fields[ipv4_field]:
        return fields[ipv4_field]
    raw = fields[bytes_field].replace(":", "")
    if not raw:
        raise Unreadable(bytes_field)
    data = bytes.fromhex(raw)
    if len(data) == 4:
        return str(ipaddress.IPv4Address(data))
    if len(data) == 16:
        return str(ipaddress.IPv6Address(data))
    return ":".join(f"{b:02x}" for b in data)


def layers_of(fields):
    """The decoded prefix of tshark's protocol list, and the protocol it stops at
    when a classified kind lies beyond it (None when the frame is in scope)."""
    names = [name for name in fields["frame.protocols"].split(":") if name]
    if fields["isl.type"]:
        # Cisco ISL: tshark lists its header as "eth" before the Ethernet frame it carries.
        return [], "isl"
    prefix = []
    for name in names:
        if name not in DECODED:
            rest = names[len(prefix):]
            return prefix, (name if KINDS.intersection(rest) else None)
        prefix.append(name)
        if name in QUOTING:
            break
    return prefix, None


def classify(fields, layers):
    """What the frame decoding's rules make of tshark's view of the frame."""
    def need(*names):
        values = [fields[name] for name in names]
        if not all(values):
            raise Unreadable(names)
        return values

    out = {"protocol": "Unknown", "src_ip": "N/A", "dst_ip": "N/A", "src_port": "N/A",
           "dst_port": "N/A", "icmp_type": None, "icmp_code": None, "mac_src": None,
           "mac_dst": None, "length": int(fields["frame.len"])}
    present = set(layers)
    try:
        if "eth" in present:
            out["mac_src"], out["mac_dst"] = need("eth.src", "eth.dst")

        def transport():
            for kind, name in (("tcp", "TCP"), ("udp", "UDP")):
                if kind in present:
                    out["protocol"] = name
                    out["src_port"], out["dst_port"] = need(kind + ".srcport", kind + ".dstport")
                    return True
            return False

        if "ip" in present:
            out["src_ip"], out["dst_ip"] = need("ip.src", "ip.dst")
            if not transport():
                if "icmp" in present:
                    out["protocol"] = "ICMP"
                    out["icmp_type"], out["icmp_code"] = (int(v) for v in need("icmp.type", "icmp.code"))
                else:
                    out["protocol"] = "IP"
        elif "ipv6" in present:
            out["src_ip"], out["dst_ip"] = need("ipv6.src", "ipv6.dst")
            if not transport():
                out["protocol"] = "IPv6"
        elif "arp" in present:
            out["protocol"] = "ARP"
            try:
                source = arp_address(fields, "arp.src.proto_ipv4", "arp.src.proto")
                target = arp_address(fields, "arp.dst.proto_ipv4", "arp.dst.proto")
                out["src_ip"], out["dst_ip"] = source, target
            except Unreadable:
                pass
        elif "eth" in present:
            out["protocol"] = "Ethernet"
    except Unreadable:
        return {"protocol": ERROR}
    return out


def ours_of(record):
    if "error" in record:
        return {"protocol": ERROR}
    return {name: record.get(name) for name in COMPARED}


def compare_file(inspect, tshark, path):
    ours, status, error = inspect_frames(inspect, path)
    result = {"file": os.path.basename(path), "frames": 0, "status": status,
              "error": error, "out_of_scope": collections.Counter(), "missing": 0,
              "compared": 0, "agreed": 0, "compared_decoded_link": 0, "agreed_decoded_link": 0,
              "disagreements": [], "tshark_error": None,
              "ours_only": len(ours)}
    try:
        theirs = tshark_frames(tshark, path)
    except TsharkCannotRead as e:
        result["tshark_error"] = str(e)
        return result
    result["frames"] = len(theirs)
    result["ours_only"] = len(set(ours) - set(theirs))
    for number in sorted(theirs):
        fields = theirs[number]
        layers, stopped_at = layers_of(fields)
        if number not in ours:
            result["missing"] += 1
            continue
        if stopped_at:
            result["out_of_scope"][stopped_at] += 1
            continue
        expected = classify(fields, layers)
        got = ours_of(ours[number])
        result["compared"] += 1
        decoded_link = bool(layers)  # tshark's first layer is one the dissector decodes
        differing = [name for name in COMPARED if expected.get(name) != got.get(name)]
        if expected["protocol"] == ERROR and got["protocol"] == ERROR:
            differing = []
        result["compared_decoded_link"] += decoded_link
        if not differing:
            result["agreed"] += 1
            result["agreed_decoded_link"] += decoded_link
            continue
        result["disagreements"].append({
            "frame": number, "protocols": fields["frame.protocols"],
            "fields": differing,
            "tshark": {name: expected.get(name) for name in differing},
            "ours": {name: got.get(name) for name in differing},
            "error": ours[number].get("error"),
        })
    return result


def kind_of(disagreement):
    """A short name for a disagreement: which fields, and the two protocol classes."""
    t, o = disagreement["tshark"], disagreement["ours"]
    if "protocol" in disagreement["fields"]:
        return f"protocol: tshark {t['protocol']}, ours {o['protocol']}"
    return "fields " + ", ".join(disagreement["fields"])


def brief(values):
    """The values worth showing: a parse error stands for all of them."""
    if values.get("protocol") == ERROR:
        return ERROR
    return " ".join(f"{k}={v}" for k, v in values.items())


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--inspect", required=True)
    parser.add_argument("--tshark", default="tshark")
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--examples", type=int, default=3, help="examples shown per disagreement kind")
    parser.add_argument("--json", help="write every disagreement to this file")
    parser.add_argument("files", nargs="+")
    args = parser.parse_args()

    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        results = list(pool.map(lambda p: compare_file(args.inspect, args.tshark, p), sorted(args.files)))

    frames = sum(r["frames"] for r in results)
    compared = sum(r["compared"] for r in results)
    agreed = sum(r["agreed"] for r in results)
    missing = sum(r["missing"] for r in results)
    out_of_scope = collections.Counter()
    for r in results:
        out_of_scope.update(r["out_of_scope"])
    kinds = collections.defaultdict(list)
    for r in results:
        for d in r["disagreements"]:
            kinds[kind_of(d)].append((r["file"], d))

    print(f"files: {len(results)}, frames tshark reads: {frames}")
    no_tshark = [r for r in results if r["tshark_error"]]
    if no_tshark:
        print(f"not compared, tshark cannot read the file: {sum(r['ours_only'] for r in no_tshark)} frames"
              f" of kestrune-inspect in {len(no_tshark)} files")
        for r in no_tshark:
            print(f"    {r['file']}: {r['tshark_error']}")
    unread = [r for r in results if r["status"] != 0]
    if unread or missing:
        print(f"not compared, kestrune-inspect has no record: {missing} frames"
              f" ({len(unread)} files it cannot read to the end)")
        for r in unread:
            print(f"    {r['file']}: {r['error'] or 'exit status ' + str(r['status'])}")
    print(f"not compared, a classified layer inside a protocol the dissector does not decode: "
          f"{sum(out_of_scope.values())} frames")
    for name, count in out_of_scope.most_common():
        print(f"    {name}: {count}")
    print(f"compared: {compared} frames")
    for kind, items in sorted(kinds.items(), key=lambda kv: -len(kv[1])):
        print(f"  disagree, {kind}: {len(items)} frames in {len({f for f, _ in items})} files")
        for file, d in items[: args.examples]:
            print(f"      {file} #{d['frame']} [{d['protocols']}] tshark {brief(d['tshark'])}"
                  f" ours {brief(d['ours'])}" + (f" ({d['error']})" if d["error"] else ""))
    if args.json:
        with open(args.json, "w") as out:
            json.dump({kind: [{"file": f, **d} for f, d in items] for kind, items in kinds.items()}, out, indent=1)
    linked = sum(r["compared_decoded_link"] for r in results)
    linked_agreed = sum(r["agreed_decoded_link"] for r in results)
    print(f"of the compared frames, {linked} begin with a link layer the dissector decodes:"
          f" {linked_agreed} agree ({100.0 * linked_agreed / linked if linked else 0.0:.2f}%)")
    share = 100.0 * agreed / compared if compared else 0.0
    print(f"agreement: {agreed} of {compared} compared frames ({share:.2f}%)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
