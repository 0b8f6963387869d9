"""Checks of the three exported reports against their formats, against each
other, and against the traffic that the test sent."""
import collections
import html
import json
import re

COLUMNS = ["Time", "Protocol", "Source IP", "Dest IP", "Src Port", "Dst Port", "Length",
           "MAC Src", "MAC Dst", "ICMP Type", "ICMP Code"]
ROW_KEYS = ["time", "protocol", "src_ip", "dst_ip", "src_port", "dst_port", "length",
            "mac_src", "mac_dst", "icmp_type", "icmp_code"]
PACKET_TIME = re.compile(r"^\d\d:\d\d:\d\d\.\d{3}$")
DUMP_LINE = re.compile(r"^[0-9A-Fa-f]{8}  ((?:[0-9A-F]{2} ){15}[0-9A-F]{2}|[0-9A-F ]{47})  \|.{16}\|$")


class ReportError(AssertionError):
    pass


def expect(condition, message):
    if not condition:
        raise ReportError(message)


def check_json(path):
    """Returns the parsed report; raises ReportError on any deviation."""
    raw = open(path, "rb").read()
    expect(not raw.startswith(b"\xef\xbb\xbf"), "JSON: byte-order mark")
    text = raw.decode("utf-8")
    report = json.loads(text, object_pairs_hook=collections.OrderedDict)
    # The layout is exactly two-space pretty printing with ": " and lowercase
    # \u escapes, non-ASCII as itself: what this serialisation produces.
    expect(json.dumps(report, indent=2, ensure_ascii=False) == text,
           "JSON: layout differs from two-space pretty printing")
    expect(list(report) == ["app", "organization", "generated_at", "filter", "packet_count", "sections"],
           "JSON: top-level members %s" % list(report))
    expect(report["app"] == "Kestrune" and report["organization"] == "Tollimer", "JSON: names")
    expect(re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d", report["generated_at"]), "JSON: generated_at")
    expect(report["filter"] == "None", "JSON: filter %r" % report["filter"])
    sections = report["sections"]
    expect(list(sections) == ["detailed_log", "detailed_log_parsed", "packet_table", "packets"],
           "JSON: sections %s" % list(sections))
    n = report["packet_count"]
    table = sections["packet_table"]
    expect(table["columns"] == COLUMNS, "JSON: columns")
    expect(len(table["rows"]) == n and len(sections["packets"]) == n, "JSON: packet_count vs rows/packets")
    expect(all(line.strip() for line in sections["detailed_log"]), "JSON: blank line in detailed_log")
    parsed = sections["detailed_log_parsed"]
    expect(list(parsed) == ["events", "packets"], "JSON: parsed log members")
    expect(len(parsed["packets"]) == n, "JSON: parser found %d of %d packet blocks" % (len(parsed["packets"]), n))
    expect(any(e["message"] == "\u25b6 Monitoring started" for e in parsed["events"]), "JSON: start event")
    for i, (row, packet) in enumerate(zip(table["rows"], sections["packets"])):
        expect(list(row) == ROW_KEYS, "JSON: row %d members" % i)
        expect(list(packet) == ["index"] + ROW_KEYS + ["raw_hex", "raw_ascii", "layers_text"],
               "JSON: packet %d members" % i)
        expect(packet["index"] == i + 1, "JSON: index of packet %d" % i)
        expect(all(packet[k] == row[k] for k in ROW_KEYS), "JSON: row and packet %d differ" % i)
        expect(PACKET_TIME.match(row["time"]), "JSON: time %r" % row["time"])
        tokens = packet["raw_hex"].split()
        expect(len(tokens) == row["length"] == len(packet["raw_ascii"]),
               "JSON: packet %d has %d bytes of hex for length %d" % (i, len(tokens), row["length"]))
        expect(all(re.fullmatch("[0-9A-F]{2}", t) for t in tokens), "JSON: hex text of packet %d" % i)
        expect(all(type(row[k]) is str for k in ("src_port", "dst_port")), "JSON: ports are texts")
        p = parsed["packets"][i]
        expect((p["protocol"], p["src_ip"], p["dst_ip"], p["length"]) ==
               (row["protocol"], row["src_ip"], row["dst_ip"], row["length"]),
               "JSON: parsed packet %d differs from its row" % i)
        for port in ("src_port", "dst_port"):
            expect(p[port] == (int(row[port]) if row[port].isdigit() else None), "JSON: parsed %s" % port)
    return report


def hex_preview(raw_hex, raw_ascii):
    tokens, chars = raw_hex.split()[:64], raw_ascii[:64]
    lines = []
    for off in range(0, len(tokens), 16):
        part = " ".join(tokens[off:off + 16])
        lines.append("%08X  %-47s  |%-16s|" % (off, part, chars[off:off + 16]))
    return lines


def check_text(path, report):
    """Returns the detailed log section of the text report."""
    raw = open(path, "rb").read()
    expect(not raw.startswith(b"\xef\xbb\xbf"), "TXT: byte-order mark")
    text = raw.decode("utf-8")
    expect(text.endswith("\n") and not text.endswith("\n\n"), "TXT: must end with one line feed")
    lines = text[:-1].split("\n")
    rule = len(lines[0])
    expect(rule >= 112 and lines[0] == "=" * rule, "TXT: first rule")
    expect(lines[1:4] == ["Kestrune - NETWORK REPORT", "Tollimer", lines[3]] and
           re.fullmatch(r"Generated: \d{4}-\d\d-\d\d \d\d:\d\d:\d\d", lines[3]), "TXT: title block")
    expect(lines[4:8] == ["=" * rule, "", "DETAILED LOG", "-" * rule], "TXT: log heading")
    table_at = max(i for i, l in enumerate(lines) if l == "PACKET TABLE")
    expect(lines[table_at - 1] == "" and lines[table_at + 1] == "-" * rule, "TXT: table heading")
    log_section = "\n".join(lines[8:table_at - 1])
    header, divider = lines[table_at + 2], lines[table_at + 3]
    expect([c.strip() for c in header.split(" | ")] == COLUMNS, "TXT: header row %r" % header)
    expect(len(header) == rule and divider == "-" * rule, "TXT: header and divider lengths")
    packets = report["sections"]["packets"]
    rows = lines[table_at + 4:table_at + 4 + len(packets)]
    for row, p in zip(rows, packets):
        cells = [c.strip() for c in row.split(" | ")]
        want = [str(p[k]) if p[k] is not None else "" for k in ROW_KEYS]
        expect(len(row) == rule and cells == [w[:32] for w in want], "TXT: table row %r" % row)
    at = table_at + 4 + len(packets)
    expect(lines[at:at + 3] == ["", "PACKETS", "-" * rule], "TXT: packets heading")
    at += 3
    for i, p in enumerate(packets):
        entry = ["#%04d  [%s]  %s  %s:%s \u2192 %s:%s  (%d bytes)" % (
            i + 1, p["time"], p["protocol"], p["src_ip"], p["src_port"], p["dst_ip"], p["dst_port"], p["length"])]
        if p["mac_src"] or p["mac_dst"]:
            entry.append("MAC Src: %s   MAC Dst: %s" % (p["mac_src"] or "", p["mac_dst"] or ""))
        if p["icmp_type"] is not None and p["icmp_code"] is not None:
            entry.append("ICMP type=%d code=%d" % (p["icmp_type"], p["icmp_code"]))
        preview = hex_preview(p["raw_hex"], p["raw_ascii"])
        entry += ["Hex Preview:"] + preview if preview else ["(no payload)"]
        got = lines[at:at + len(entry)]
        expect(got == entry, "TXT: entry %d:\n%s\nwanted\n%s" % (i + 1, "\n".join(got), "\n".join(entry)))
        expect(all(DUMP_LINE.match(l) and len(l) == 77 for l in preview), "TXT: preview lines of %d" % (i + 1))
        at += len(entry)
        if i + 1 < len(packets):
            expect(lines[at] == "", "TXT: separator after entry %d" % (i + 1))
            at += 1
    expect(at == len(lines), "TXT: %d lines left over after the last entry" % (len(lines) - at))
    return log_section


def check_html(path, report, log_section):
    raw = open(path, "rb").read()
    expect(not raw.startswith(b"\xef\xbb\xbf"), "HTML: byte-order mark")
    doc = raw.decode("utf-8")
    expect(doc.startswith("<!DOCTYPE html><html><head><meta charset='UTF-8'><title>Kestrune Report</title>"
                          "<style>body{font-family:Arial,sans-serif;"), "HTML: head")
    expect(doc.endswith("</body></html>"), "HTML: end")
    expect("\n" not in re.sub(r"<pre>.*?</pre>", "", doc, flags=re.S), "HTML: line feed outside <pre>")
    expect("<script" not in doc and "<img" not in doc, "HTML: outside resources")
    expect(re.search(r"<div class='header'><h1>Kestrune - Network Report</h1><p><strong>Tollimer</strong></p>"
                     r"<p class='timestamp'>Generated: \d{4}-\d\d-\d\d \d\d:\d\d:\d\d</p></div>", doc), "HTML: header")
    log = re.search(r"<h2>Detailed Log</h2><pre>(.*?)</pre>", doc, re.S)
    expect(log and html.unescape(log.group(1)) == log_section, "HTML: log differs from the text report's")
    packets = report["sections"]["packets"]
    expect(doc.count("<details><summary>") == len(packets), "HTML: details elements")
    esc = lambda s: s.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
    for i, p in enumerate(packets):
        summary = "<details><summary>Packet #%d \u2014 [%s] %s %s \u2192 %s (%d bytes)</summary>" % (
            i + 1, p["time"], esc(p["protocol"]), esc(p["src_ip"]), esc(p["dst_ip"]), p["length"])
        expect(summary in doc, "HTML: summary of packet %d" % (i + 1))
        cells = "".join("<td>%s</td>" % ("" if p[k] is None else esc(str(p[k]))) for k in ROW_KEYS)
        expect("<tr>" + cells + "</tr>" in doc, "HTML: table row of packet %d" % (i + 1))
        preview = esc("\n".join(hex_preview(p["raw_hex"], p["raw_ascii"])))
        expect(("<h4>Hex Preview</h4><pre>" + preview + "</pre>") in doc if preview else True,
               "HTML: preview of packet %d" % (i + 1))


def check_traffic(report, sent):
    """The packets that the peer sent, and the answers, are all in the report."""
    packets = report["sections"]["packets"]
    app, peer = sent["app_ip"], sent["peer_ip"]

    def having(what, predicate, at_least=1):
        found = [p for p in packets if predicate(p)]
        expect(len(found) >= at_least, "traffic: %d of %d %s" % (len(found), at_least, what))
        return found

    requests = having("ICMP echo requests", lambda p: p["protocol"] == "ICMP" and p["src_ip"] == peer and
                      p["dst_ip"] == app and (p["icmp_type"], p["icmp_code"]) == (8, 0), sent["pings"])
    having("ICMP echo replies", lambda p: p["protocol"] == "ICMP" and p["src_ip"] == app and
           p["dst_ip"] == peer and (p["icmp_type"], p["icmp_code"]) == (0, 0), sent["pings"])
    expect(all(p["mac_src"] == sent["peer_mac"] and p["mac_dst"] == sent["app_mac"] for p in requests),
           "traffic: MAC addresses of the echo requests")
    udp = having("UDP datagrams", lambda p: p["protocol"] == "UDP" and p["src_ip"] == peer and
                 p["dst_port"] == str(sent["udp_port"]), sent["udp_datagrams"])
    expect(all(sent["udp_payload"] in p["raw_ascii"] for p in udp), "traffic: UDP payload")
    tcp = having("TCP segments", lambda p: p["protocol"] == "TCP" and str(sent["tcp_port"]) in
                 (p["src_port"], p["dst_port"]), 3)
    expect(any(sent["tcp_payload"] in p["raw_ascii"] for p in tcp), "traffic: TCP payload")
    having("ARP frames", lambda p: p["protocol"] == "ARP" and p["src_port"] == "N/A" and
           p["mac_src"] in (sent["peer_mac"], sent["app_mac"]), 2)
    for p in packets:
        for addr in (p["src_ip"], p["dst_ip"]):
            expect(addr == "N/A" or addr.startswith(("198.51.100.", "2001:db8:", "fe80:", "ff02:", "::",
                                                     "224.0.0.")),
                   "traffic: unexpected address %s" % addr)
