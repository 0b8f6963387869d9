#!/usr/bin/env python3
"""The real window on a busy link: does it take in every frame and still answer?

The built kestrune binary runs on a private Xvfb display (the xcb platform, as
on a desktop) in a network namespace of its own whose default route leads over
a veth pair to a peer namespace. It is driven from outside through the X server,
as the end-to-end test drives it: START, then tcpreplay sends a capture from the
peer at a fixed rate, then STOP and at once Ctrl+E. The figure is the time from
the STOP click until the export dialog shows on the screen; the dialog then
writes a JSON report, whose "packet_count" must equal the frames sent.

The replayed frames carry loopback addresses, which the app's namespace drops
without answering, and IPv6 is off on its interface, so the kernel adds no
frames of its own to the count. Everything stays inside the two namespaces
this script creates and removes again. Needs root.

Usage: busy_link.py --binary PATH [--pcap FILE] [--pps 10000] [--seconds 10] [--events]
                    [--dialog-during] [--tick-gaps] [--display-filter FILTER]

--events prints the report's event lines (the capture's warnings among them).
--dialog-during also opens the export dialog (Ctrl+E) halfway through the
replay and times it until it shows, then closes it again.
--peer-wireshark runs the Wireshark GUI capturing the same replay instead
(`wireshark -i veth-app -k`) and times a dialog opened halfway through it
(Statistics > Capture File Properties, Ctrl+Alt+Shift+C), for the peer's
figure beside --dialog-during.
--tick-gaps times the window's display ticks through the replay: perf puts
a uprobe on MonitorWindow::_flush_views, which every tick runs, and the
figure is the longest gap between two of them while frames arrive.
--display-filter starts the window with that display filter applied (-Y):
every frame must still be taken in, the views showing only the matches.
"""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))
from desktop import Desktop, StepFailed, button_centres, ACCENT, wait_until  # noqa: E402

APP_IP, PEER_IP = "198.51.100.1", "198.51.100.2"
START_TIME = time.monotonic()


def log(message):
    print("[busy-link %6.1fs] %s" % (time.monotonic() - START_TIME, message), flush=True)


def sh(*argv, check=True, timeout=60):
    r = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
    if check and r.returncode != 0:
        raise StepFailed("%s: %s" % (" ".join(argv), r.stderr.decode(errors="replace").strip()))
    return r.stdout.decode(errors="replace") + r.stderr.decode(errors="replace")


def event_messages(node):
    """Every event message anywhere in the exported report, in order."""
    if isinstance(node, dict):
        found = []
        for key, value in node.items():
            if key == "events" and isinstance(value, list):
                found += [e["message"] for e in value if isinstance(e, dict) and "message" in e]
            else:
                found += event_messages(value)
        return found
    if isinstance(node, list):
        return [m for item in node for m in event_messages(item)]
    return []


class TickRecorder:
    """perf record of a uprobe on MonitorWindow::_flush_views in the running window."""
    SYMBOL = "_ZN8kestrune13MonitorWindow12_flush_viewsEv"

    def __init__(self, binary, pid, work):
        if not shutil.which("perf"):
            raise StepFailed("--tick-gaps needs perf (apt install linux-perf)")
        self.event = "probe_kestrune_tick:flush_" + str(os.getpid())
        sh("perf", "probe", "-q", "--no-demangle", "-x", binary, "-a", "%s=%s" % (self.event, self.SYMBOL))
        self.data = os.path.join(work, "ticks.data")
        self.binary = binary
        # perf's clock against ours: CLOCK_MONOTONIC for both.
        self.recorder = subprocess.Popen(["perf", "record", "-q", "-k", "CLOCK_MONOTONIC", "-e", self.event,
                                          "-p", str(pid), "-o", self.data],
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(1.0)  # perf attaches

    def longest_gap(self, since, until):
        self.recorder.send_signal(2)
        self.recorder.wait(30)
        out = sh("perf", "script", "-i", self.data, "-F", "time", timeout=120)
        sh("perf", "probe", "-q", "-d", self.event, check=False)
        times = [float(t.rstrip(":")) for t in out.split() if re.match(r"^\d+\.\d+:?$", t)]
        times = [t for t in times if since <= t <= until]
        gaps = [b - a for a, b in zip(times, times[1:])]
        return (max(gaps) if gaps else float("nan")), len(times)


def wireshark_dialog_during_replay(args, desktop, env, app_ns, peer_ns):
    """The peer: the Wireshark GUI capturing on veth-app, a dialog asked for halfway through the replay."""
    env = dict(env, QT_QPA_PLATFORM="xcb")
    peer = subprocess.Popen(["ip", "netns", "exec", app_ns, "wireshark", "-i", "veth-app", "-k"], env=env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wid = wait_until("Wireshark capturing", lambda: desktop.windows("Capturing from veth-app"), timeout=60)[0]
        desktop.focus(wid)
        time.sleep(2.0)  # the capture has begun
        frames = args.pps * args.seconds
        log("replaying %d frames at %d frames/s into Wireshark" % (frames, args.pps))
        replay = subprocess.Popen(["ip", "netns", "exec", peer_ns, "tcpreplay", "-q", "--pps=%d" % args.pps,
                                   "--limit=%d" % frames, "--loop=0", "-i", "veth-peer", args.pcap],
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        time.sleep(args.seconds / 2.0)
        asked = time.monotonic()
        desktop.key("ctrl+alt+shift+c")
        wait_until("the Capture File Properties dialog", lambda: desktop.windows("Capture File Properties"),
                   timeout=60, interval=0.02)
        answered = time.monotonic() - asked
        log("Wireshark's dialog on screen %.2f s after the key" % answered)
        out = replay.communicate(timeout=args.seconds * 3 + 30)[0].decode(errors="replace")
        log("tcpreplay: " + " ".join(out.split()))
        print(json.dumps({"peer": "wireshark", "pps": args.pps, "dialog_during_replay_s": round(answered, 3)}))
        return 0
    finally:
        if peer.poll() is None:
            peer.kill()
            peer.wait()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--pcap", default="/work/shared/captures/bench-mix.pcap")
    parser.add_argument("--pps", type=int, default=10000)
    parser.add_argument("--seconds", type=int, default=10)
    parser.add_argument("--events", action="store_true", help="print the report's event lines")
    parser.add_argument("--dialog-during", action="store_true", help="time the export dialog mid-replay")
    parser.add_argument("--tick-gaps", action="store_true", help="longest gap between display ticks (perf uprobe)")
    parser.add_argument("--peer-wireshark", action="store_true", help="the Wireshark GUI instead, dialog mid-replay")
    parser.add_argument("--display-filter", help="a display filter the window applies from its start")
    args = parser.parse_args()
    if os.geteuid() != 0:
        print("needs root (network namespaces)")
        return 77
    missing = [t for t in ("ip", "Xvfb", "xdotool", "import", "tcpreplay") if not shutil.which(t)]
    if missing:
        print("missing tools: " + " ".join(missing))
        return 77

    tag = str(os.getpid())
    app_ns, peer_ns = "kestrune-busy-app-" + tag, "kestrune-busy-peer-" + tag
    work = tempfile.mkdtemp(prefix="kestrune-busy-")
    runtime = os.path.join(work, "runtime")
    os.makedirs(runtime, mode=0o700)
    env = {"PATH": os.environ.get("PATH", "/usr/sbin:/usr/bin:/sbin:/bin"), "HOME": work,
           "XDG_CONFIG_HOME": os.path.join(work, ".config"), "XDG_RUNTIME_DIR": runtime,
           "QT_QPA_PLATFORM": "xcb", "LANG": "C.UTF-8"}
    desktop = Desktop(app_ns, env, log)
    program = None
    try:
        sh("ip", "netns", "add", app_ns)
        sh("ip", "netns", "add", peer_ns)
        sh("ip", "link", "add", "veth-app", "netns", app_ns, "type", "veth", "peer", "name", "veth-peer",
           "netns", peer_ns)
        for ns in (app_ns, peer_ns):
            sh("ip", "netns", "exec", ns, "sysctl", "-qw", "net.ipv6.conf.all.disable_ipv6=1")
            sh("ip", "netns", "exec", ns, "sysctl", "-qw", "net.ipv6.conf.default.disable_ipv6=1")
        sh("ip", "-n", app_ns, "addr", "add", APP_IP + "/24", "dev", "veth-app")
        sh("ip", "-n", peer_ns, "addr", "add", PEER_IP + "/24", "dev", "veth-peer")
        for ns, dev in ((app_ns, "veth-app"), (peer_ns, "veth-peer")):
            sh("ip", "-n", ns, "link", "set", "lo", "up")
            sh("ip", "-n", ns, "link", "set", dev, "up")
        sh("ip", "-n", app_ns, "route", "add", "default", "via", PEER_IP)

        desktop.start()
        if args.peer_wireshark:
            return wireshark_dialog_during_replay(args, desktop, env, app_ns, peer_ns)
        filter_arguments = ["-Y", args.display_filter] if args.display_filter else []
        program = subprocess.Popen(["ip", "netns", "exec", app_ns, os.path.abspath(args.binary)] + filter_arguments,
                                   env=env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)

        def main_window():
            if program.poll() is not None:
                raise StepFailed("kestrune ended: " + program.stderr.read().decode(errors="replace"))
            for wid in desktop.windows("^Kestrune$"):
                if desktop.geometry(wid)[2:] == (1400, 860):
                    return wid
            return None

        wid = wait_until("the main window", main_window, timeout=30)
        desktop.focus(wid)

        def controls():
            desktop.park_pointer()
            x0, y0 = desktop.geometry(wid)[:2]
            return button_centres(desktop.screenshot(), x0, x0 + 900, y0 + 20, y0 + 80)

        buttons = wait_until("the control bar", lambda: (lambda b: b if len(b) == 4 else None)(controls()))
        start = buttons[2]
        desktop.click(*start)
        wait_until("START to be disabled", lambda: (lambda b: len(b) == 4 and b[2][0] > start[0])(controls()))
        time.sleep(1.0)  # the worker has opened its capture

        ticks = TickRecorder(os.path.abspath(args.binary), program.pid, work) if args.tick_gaps else None
        frames = args.pps * args.seconds
        log("replaying %d frames at %d frames/s" % (frames, args.pps))
        replay_began = time.monotonic()
        replay = subprocess.Popen(["ip", "netns", "exec", peer_ns, "tcpreplay", "-q", "--pps=%d" % args.pps,
                                   "--limit=%d" % frames, "--loop=0", "-i", "veth-peer", args.pcap],
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        dialog_during = None
        if args.dialog_during:
            time.sleep(args.seconds / 2.0)
            if replay.poll() is not None:
                raise StepFailed("the replay ended before the dialog was asked for")
            asked = time.monotonic()
            desktop.key("ctrl+e")
            wait_until("the export dialog", lambda: desktop.windows("^Export$"), timeout=60, interval=0.02)
            dialog_during = time.monotonic() - asked
            log("export dialog on screen %.2f s after Ctrl+E, %.1f s into the replay"
                % (dialog_during, asked - replay_began))
            desktop.key("Escape")
            wait_until("the export dialog to close", lambda: not desktop.windows("^Export$"), timeout=60,
                       interval=0.05)
            if replay.poll() is not None:
                log("(the replay ended while the dialog was open)")
            desktop.focus(wid)
        out = replay.communicate(timeout=args.seconds * 3 + 30)[0].decode(errors="replace")
        replay_ended = time.monotonic()
        sent = int(re.search(r"Actual: (\d+) packets", out).group(1))
        log("tcpreplay: " + " ".join(out.split()))
        tick_gap = None
        if ticks:
            # The last frames reach the window a little after tcpreplay ends.
            time.sleep(0.3)
            tick_gap, tick_count = ticks.longest_gap(replay_began + 0.5, replay_ended)
            log("display ticks during the replay: %d, longest gap %.0f ms" % (tick_count, tick_gap * 1000))

        stop = controls()[2]
        pressed = time.monotonic()
        desktop.click(*stop)
        desktop.key("ctrl+e")
        wait_until("the export dialog", lambda: desktop.windows("^Export$"), timeout=120, interval=0.02)
        answered = time.monotonic() - pressed
        log("export dialog on screen %.2f s after STOP" % answered)

        report = os.path.join(work, "busy.json")
        dialog = desktop.windows("^Export$")[0]
        desktop.focus(dialog)
        time.sleep(0.3)
        desktop.key("ctrl+a")
        desktop.type(report)
        desktop.key("Return")
        wait_until("the report " + report, lambda: os.path.exists(report), timeout=120)
        box = wait_until("the confirmation", lambda: [w for w in desktop.windows("^Kestrune$") if w != wid],
                         timeout=120)[0]
        desktop.focus(box)
        desktop.key("Return")
        # The count stands near the top; a run of millions of frames writes a
        # report of gigabytes, which is read whole only for its event lines.
        with open(report, encoding="utf-8") as f:
            head = f.read(1 << 16)
        taken_in = int(re.search(r'"packet_count"\s*:\s*(\d+)', head).group(1))
        if args.events:
            with open(report) as f:
                exported = json.load(f)
            for message in event_messages(exported):
                log("event: " + message)
        log("frames sent %d, packet_count %d" % (sent, taken_in))
        result = {"pps": args.pps, "frames_sent": sent, "packet_count": taken_in,
                  "stop_to_export_dialog_s": round(answered, 3)}
        if dialog_during is not None:
            result["export_dialog_during_replay_s"] = round(dialog_during, 3)
        if tick_gap is not None:
            result["longest_display_tick_gap_ms"] = round(tick_gap * 1000)
        print(json.dumps(result))
        return 0 if taken_in == sent and answered <= 1.0 else 1
    except StepFailed as failure:
        log("FAIL: %s" % failure)
        return 1
    finally:
        if program and program.poll() is None:
            program.kill()
            program.wait()
        desktop.stop()
        for ns in (app_ns, peer_ns):
            sh("ip", "netns", "del", ns, check=False)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
