#!/usr/bin/env python3
"""Kestrune end to end, as an operator meets it.

The built (or installed) kestrune binary runs in a network namespace of its
own whose default route leads over a veth pair to a peer namespace, on a
private Xvfb display. The test drives it only from outside, through the X
server: it waits out the splash, presses START, sends ping, UDP, TCP and ARP
traffic from the peer, presses STOP, picks a packet, copies its hex, saves it
raw, exports JSON, text and HTML through the real file dialog, toggles Dark
Mode, quits, starts again and sees the theme kept, then quits during a
capture and sees the process end with exit code 0.

Only documentation addresses are used (198.51.100.0/24, 2001:db8::/64), and
only inside the two namespaces this test creates and removes again.

Usage: e2e_test.py --binary PATH [--screenshots DIR] [--as-user [--group NAME]] [--keep]
"""
import argparse
import grp
import os
import pwd
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import report_checks  # noqa: E402
from desktop import ACCENT, EVENT_WAIT, HIGHLIGHT, Desktop, StepFailed, button_centres, wait_until  # noqa: E402

SKIP = 77  # ctest's SKIP_RETURN_CODE for this test

APP_IP, PEER_IP = "198.51.100.1", "198.51.100.2"
APP_IP6, PEER_IP6 = "2001:db8::1", "2001:db8::2"
UDP_PORT, TCP_PORT = 5555, 8080
UDP_PAYLOAD, TCP_PAYLOAD = "kestrune-e2e-udp", "kestrune-e2e-tcp"
PINGS, DATAGRAMS = 3, 3
LIGHT_BACKGROUND, DARK_BACKGROUND = (0xF5, 0xF5, 0xF5), (0x1E, 0x1E, 0x1E)


def log(message):
    print("[e2e %6.1fs] %s" % (time.monotonic() - START_TIME, message), flush=True)


START_TIME = time.monotonic()


def sh(*argv, check=True):
    r = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=EVENT_WAIT)
    if check and r.returncode != 0:
        raise StepFailed("%s: %s" % (" ".join(argv), r.stderr.decode(errors="replace").strip()))
    return r.stdout.decode()


class Network:
    """Two namespaces joined by a veth pair; the app's default route leads to the peer."""

    def __init__(self):
        tag = str(os.getpid())
        self.app, self.peer = "kestrune-e2e-app-" + tag, "kestrune-e2e-peer-" + tag
        self.app_if, self.peer_if = "veth-app", "veth-peer"

    def up(self):
        sh("ip", "netns", "add", self.app)
        sh("ip", "netns", "add", self.peer)
        sh("ip", "link", "add", self.app_if, "netns", self.app, "type", "veth",
           "peer", "name", self.peer_if, "netns", self.peer)
        for ns, dev, ip4, ip6 in ((self.app, self.app_if, APP_IP, APP_IP6),
                                  (self.peer, self.peer_if, PEER_IP, PEER_IP6)):
            sh("ip", "-n", ns, "link", "set", "lo", "up")
            sh("ip", "-n", ns, "addr", "add", ip4 + "/24", "dev", dev)
            sh("ip", "-n", ns, "-6", "addr", "add", ip6 + "/64", "dev", dev, "nodad")
            sh("ip", "-n", ns, "link", "set", dev, "up")
        sh("ip", "-n", self.app, "route", "add", "default", "via", PEER_IP)
        sh("ip", "-n", self.app, "-6", "route", "add", "default", "via", PEER_IP6)
        self.app_mac = self.mac(self.app, self.app_if)
        self.peer_mac = self.mac(self.peer, self.peer_if)

    def mac(self, ns, dev):
        return re.search(r"link/ether ([0-9a-f:]{17})", sh("ip", "-n", ns, "link", "show", dev)).group(1)

    def down(self):
        for ns in (self.app, self.peer):
            sh("ip", "netns", "del", ns, check=False)

    def in_peer(self, *argv, check=True):
        return sh("ip", "netns", "exec", self.peer, *argv, check=check)

    def send_traffic(self):
        """Ping, UDP, TCP (a full connection to a listener in the app's
        namespace) and ARP, all from the peer."""
        sh("ip", "-n", self.peer, "neigh", "flush", "dev", self.peer_if)
        self.in_peer("ping", "-c", str(PINGS), "-i", "0.2", "-W", "2", APP_IP)
        udp = ("import socket\ns = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
               "for _ in range(%d): s.sendto(b'%s', ('%s', %d))\n" % (DATAGRAMS, UDP_PAYLOAD, APP_IP, UDP_PORT))
        self.in_peer("python3", "-c", udp)
        listener = subprocess.Popen(
            ["ip", "netns", "exec", self.app, "python3", "-c",
             "import socket\ns = socket.create_server(('%s', %d))\nc, _ = s.accept()\n"
             "c.recv(100); c.sendall(b'ok'); c.close()\n" % (APP_IP, TCP_PORT)])
        try:
            client = ("import socket, time\nfor _ in range(50):\n"
                      "    try:\n        c = socket.create_connection(('%s', %d), timeout=2); break\n"
                      "    except OSError: time.sleep(0.1)\n"
                      "c.sendall(b'%s'); c.recv(10); c.close()\n" % (APP_IP, TCP_PORT, TCP_PAYLOAD))
            self.in_peer("python3", "-c", client)
            listener.wait(EVENT_WAIT)
        finally:
            if listener.poll() is None:
                listener.kill()
                listener.wait()
        self.in_peer("arping", "-c", "2", "-w", "3", "-I", self.peer_if, APP_IP, check=False)
        return {"app_ip": APP_IP, "peer_ip": PEER_IP, "app_mac": self.app_mac, "peer_mac": self.peer_mac,
                "pings": PINGS, "udp_port": UDP_PORT, "udp_datagrams": DATAGRAMS, "udp_payload": UDP_PAYLOAD,
                "tcp_port": TCP_PORT, "tcp_payload": TCP_PAYLOAD}


class Kestrune:
    """The program under test: one process, its main window, and the
    operator's view of it."""

    def __init__(self, desktop, binary, user, group=None):
        self.desktop, self.binary, self.user, self.group = desktop, binary, user, group
        self.process = None
        self.wid = None

    def start(self):
        argv = ["ip", "netns", "exec", self.desktop.netns]
        if self.user:
            argv += ["setpriv", "--reuid", str(self.user.pw_uid), "--regid", str(self.user.pw_gid)]
            # The capture group lets the user run the capture helper.
            argv += ["--groups", str(self.group.gr_gid)] if self.group else ["--clear-groups"]
        self.process = subprocess.Popen(argv + [self.binary], env=self.desktop.env,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        started = time.monotonic()
        self.wid = wait_until("the main window", self._main_window)
        waited = time.monotonic() - started
        log("main window %d after %.1f s" % (self.wid, waited))
        if waited < 3.6:
            raise StepFailed("the main window came after %.1f s, before the six 0.6 s splash pauses" % waited)
        self.desktop.focus(self.wid)
        # Let the splash finish closing and the first paint settle.
        wait_until("the control bar", lambda: len(self.control_buttons()) == 4)

    def _main_window(self):
        if self.process.poll() is not None:
            raise StepFailed("kestrune ended during start-up: %s" % self.process.stderr.read().decode())
        for wid in self.desktop.windows("^Kestrune$"):
            if self.desktop.geometry(wid)[2:] == (1400, 860):
                return wid
        return None

    def origin(self):
        return self.desktop.geometry(self.wid)[:2]

    def control_buttons(self, shot=None):
        """Centres of the enabled (blue) buttons of the control bar, left to right."""
        self.desktop.park_pointer()
        shot = shot or self.desktop.screenshot()
        x0, y0 = self.origin()
        return button_centres(shot, x0, x0 + 900, y0 + 20, y0 + 80)

    def press_control(self, index, expect_count=4):
        buttons = self.control_buttons()
        if len(buttons) != expect_count:
            raise StepFailed("control bar shows %d enabled buttons, not %d" % (len(buttons), expect_count))
        self.desktop.click(*buttons[index])
        return buttons[index]

    def menu(self, moves_right, moves_down):
        """Opens File, walks along the menu bar and down the menu, chooses."""
        x0, y0 = self.origin()
        shown = set(self.desktop.windows_of_class("kestrune"))
        self.desktop.click(x0 + 16, y0 + 8)
        wait_until("the File menu", lambda: set(self.desktop.windows_of_class("kestrune")) - shown)
        self.desktop.key(*(["Right"] * moves_right + ["Down"] * moves_down + ["Return"]))

    def dialog(self, title):
        return wait_until("the dialog '%s'" % title, lambda: self.desktop.windows("^%s$" % re.escape(title)))[0]

    def message_box(self):
        """A second visible window titled Kestrune: a message box."""
        return wait_until("a message box", lambda: [w for w in self.desktop.windows("^Kestrune$")
                                                    if w != self.wid and
                                                    self.desktop.geometry(w)[2:] != (1400, 860)])[0]

    def save_through_dialog(self, title, path):
        wid = self.dialog(title)
        self.desktop.focus(wid)
        time.sleep(0.3)
        # The file name field has the focus and holds the proposed name.
        self.desktop.key("ctrl+a")
        self.desktop.type(path)
        self.desktop.key("Return")
        wait_until("the dialog '%s' to close" % title, lambda: not self.desktop.windows("^%s$" % re.escape(title)))

    def export(self, path):
        self.desktop.focus(self.wid)
        self.desktop.key("ctrl+e")
        self.save_through_dialog("Export", path)
        box = self.message_box()
        self.desktop.focus(box)
        self.desktop.key("Return")
        wait_until("the confirmation to close", lambda: box not in self.desktop.windows("^Kestrune$"))
        wait_until("the exported file " + path, lambda: os.path.exists(path))

    def background(self):
        self.desktop.park_pointer()
        x0, y0 = self.origin()
        # Right of the control bar: the window's own background colour.
        return self.desktop.screenshot().pixel(x0 + 1300, y0 + 40)

    def quit_and_wait(self):
        self.desktop.focus(self.wid)
        pressed = time.monotonic()
        self.desktop.key("ctrl+q")
        try:
            code = self.process.wait(EVENT_WAIT)
        except subprocess.TimeoutExpired:
            self.process.kill()
            raise StepFailed("kestrune did not end after Ctrl+Q")
        took = time.monotonic() - pressed
        out = self.process.stdout.read().decode()
        if code != 0:
            raise StepFailed("kestrune ended with exit code %d: %s" % (code, self.process.stderr.read().decode()))
        if out:
            raise StepFailed("unexpected standard output: %r" % out)
        log("ended with exit code 0 after %.2f s" % took)

    def kill(self):
        if self.process and self.process.poll() is None:
            self.process.kill()
            self.process.wait()


def selected_table_row(desktop, program):
    """The band of the highlighted (selected) row in the packet table, found
    by its colour along a column of pixels."""
    desktop.park_pointer()
    shot = desktop.screenshot()
    x0, y0 = program.origin()
    ys = [y for y in range(y0 + 150, y0 + 840)
          if all(abs(a - b) <= 16 for a, b in zip(shot.pixel(x0 + 70, y), HIGHLIGHT))]
    return (ys[0], ys[-1]) if ys else None


def viewer_buttons(desktop, program):
    """Copy Hex, Copy Layers and Save Raw: the blue buttons below the tabs."""
    desktop.park_pointer()
    shot = desktop.screenshot()
    x0, y0 = program.origin()
    buttons = button_centres(shot, x0 + 200, x0 + 1400, y0 + 150, y0 + 260)
    return buttons if len(buttons) == 3 else None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--screenshots", help="folder for e2e-dark.png and e2e-light.png")
    parser.add_argument("--as-user", action="store_true",
                        help="run kestrune as the unprivileged user 'nobody' (needs file capabilities)")
    parser.add_argument("--group", help="with --as-user: a group 'nobody' is in, the capture helper's")
    parser.add_argument("--keep", action="store_true", help="keep the work folder")
    args = parser.parse_args()

    if os.geteuid() != 0:
        print("SKIP: needs root to create network namespaces and veth pairs")
        return SKIP
    missing = [t for t in ("ip", "Xvfb", "xdotool", "xclip", "import", "ping", "arping", "setpriv")
               if not shutil.which(t)]
    if missing:
        print("SKIP: missing tools: " + " ".join(missing))
        return SKIP

    work = tempfile.mkdtemp(prefix="kestrune-e2e-")
    os.chmod(work, 0o755)
    user = pwd.getpwnam("nobody") if args.as_user else None
    home = os.path.join(work, "home")
    out_dir = os.path.join(work, "out")
    runtime = os.path.join(work, "runtime")
    for d in (home, out_dir, runtime):
        os.makedirs(d)
        if user:
            os.chown(d, user.pw_uid, user.pw_gid)
    env = {"PATH": os.environ.get("PATH", "/usr/sbin:/usr/bin:/sbin:/bin"), "HOME": home,
           "XDG_CONFIG_HOME": os.path.join(home, ".config"), "XDG_RUNTIME_DIR": runtime,
           "QT_QPA_PLATFORM": "xcb", "LANG": "C.UTF-8"}
    # A sanitizer build keeps its options (leak checks off: the system's
    # D-Bus library leaves allocations behind at exit).
    for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
        if name in os.environ:
            env[name] = os.environ[name]
    os.chmod(runtime, 0o700)  # Qt insists on a private runtime directory
    net = Network()
    desktop = Desktop(net.app, env, log)
    group = grp.getgrnam(args.group) if args.group else None
    program = Kestrune(desktop, os.path.abspath(args.binary), user, group)
    shots = args.screenshots or out_dir
    try:
        net.up()
        desktop.start()

        log("first start")
        program.start()
        if program.background() != DARK_BACKGROUND:
            raise StepFailed("first start is not dark: %s" % (program.background(),))
        start_button = program.press_control(2)
        wait_until("START to be disabled",
                   lambda: len(program.control_buttons()) == 4 and program.control_buttons()[2][0] > start_button[0])
        wait_until("the capture to be active", lambda: desktop.capturing(net.app_if))
        log("capturing; sending traffic")
        sent = net.send_traffic()
        time.sleep(0.5)
        program.press_control(2)  # STOP
        wait_until("STOP to take effect", lambda: abs(program.control_buttons()[2][0] - start_button[0]) < 5)
        log("stopped")

        # The first packet selected itself and brought the packet table to
        # the front; pick the third row with the mouse.
        band = wait_until("the selected first row of the packet table", lambda: selected_table_row(desktop, program))
        row_height = band[1] - band[0] + 1
        x0, _ = program.origin()
        desktop.click(x0 + 70, band[0] + 2 * row_height + row_height // 2)
        picked = 2
        buttons = wait_until("the packet viewer's buttons", lambda: viewer_buttons(desktop, program))
        desktop.screenshot(save_as=os.path.join(shots, "e2e-dark.png"), window=program.wid)

        desktop.click(*buttons[0])  # Copy Hex
        copied = wait_until("the copied hex on the clipboard", lambda: desktop.clipboard().strip())
        raw_path = os.path.join(out_dir, "picked.bin")
        desktop.click(*buttons[2])  # Save Raw
        program.save_through_dialog("Save Raw Packet", raw_path)
        wait_until("the raw packet file", lambda: os.path.exists(raw_path))
        log("copied hex and saved raw")

        paths = {ext: os.path.join(out_dir, "report" + ext) for ext in (".json", ".txt", ".html")}
        for ext, path in paths.items():
            program.export(path)
            log("exported " + os.path.basename(path))

        report = report_checks.check_json(paths[".json"])
        log_section = report_checks.check_text(paths[".txt"], report)
        report_checks.check_html(paths[".html"], report, log_section)
        report_checks.check_traffic(report, sent)
        packet = report["sections"]["packets"][picked]
        if copied != packet["raw_hex"]:
            raise StepFailed("clipboard holds %r, not the picked packet's hex %r" % (copied[:60], packet["raw_hex"][:60]))
        if open(raw_path, "rb").read() != bytes.fromhex(packet["raw_hex"]):
            raise StepFailed("the saved raw file differs from the picked packet's bytes")
        log("reports, clipboard and raw file agree with each other and with the traffic (%d packets)"
            % report["packet_count"])

        program.menu(moves_right=3, moves_down=0)  # past Capture and Edit: View, Dark Mode
        wait_until("the light theme", lambda: program.background() == LIGHT_BACKGROUND)
        desktop.screenshot(save_as=os.path.join(shots, "e2e-light.png"), window=program.wid)
        settings = os.path.join(env["XDG_CONFIG_HOME"], "Tollimer", "Kestrune.conf")
        wait_until("dark_mode=false in " + settings,
                   lambda: os.path.exists(settings) and "dark_mode=false" in open(settings).read())
        program.quit_and_wait()

        log("second start")
        program.start()
        if program.background() != LIGHT_BACKGROUND:
            raise StepFailed("the light theme was not kept: %s" % (program.background(),))
        # The cursor starts in the target address field, whose X11 line edit
        # would take Ctrl+E as "end of line"; it is Export all the same.
        desktop.focus(program.wid)
        desktop.key("ctrl+e")
        box = program.message_box()  # "No data to export": nothing captured yet
        desktop.focus(box)
        desktop.key("Return")
        wait_until("the message box to close", lambda: box not in desktop.windows("^Kestrune$"))
        log("Ctrl+E from the target field")
        start_button = program.press_control(2)
        wait_until("START to be disabled",
                   lambda: program.control_buttons()[2][0] > start_button[0])
        pinger = subprocess.Popen(["ip", "netns", "exec", net.peer, "ping", "-i", "0.05", "-c", "200", APP_IP],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            wait_until("the capture to be active", lambda: desktop.capturing(net.app_if))
            program.quit_and_wait()
        finally:
            pinger.kill()
            pinger.wait()
        log("PASS")
        return 0
    except (StepFailed, report_checks.ReportError) as failure:
        log("FAIL: %s" % failure)
        try:
            desktop.screenshot(save_as=os.path.join(work, "failure.png"))
            log("screenshot of the failure: " + os.path.join(work, "failure.png"))
            args.keep = True
        except Exception:
            pass
        return 1
    finally:
        program.kill()
        desktop.stop()
        net.down()
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)
        else:
            log("work folder kept: " + work)


if __name__ == "__main__":
    sys.exit(main())
