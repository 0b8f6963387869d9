"""A private X desktop and the hands and eyes of an operator on it.

Everything goes through the X server from outside the program: xdotool moves
the pointer, clicks and types; ImageMagick's import takes screenshots, which
are read as PPM (trivial to parse) to find the program's blue buttons and
selected rows by their colours; xclip reads the clipboard.
"""
import os
import subprocess
import time

ACCENT = (0x00, 0x78, 0xD4)      # enabled buttons and the selected tab's underline
HIGHLIGHT = (0x30, 0x8C, 0xC6)   # Qt's default selection colour (the sheets set none)


# The bound of every wait for what normally comes at once, in seconds: what a
# sanitizer build meets on a machine busy with other builds. A wait ends as
# soon as what it waits for has happened.
EVENT_WAIT = 120.0


class StepFailed(AssertionError):
    pass


def wait_until(what, condition, timeout=EVENT_WAIT, interval=0.1):
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise StepFailed("timed out waiting for " + what)
        time.sleep(interval)


class Screenshot:
    def __init__(self, ppm):
        # P6 header: magic, width, height, maxval, each followed by whitespace.
        fields, pos = [], 0
        while len(fields) < 4:
            while ppm[pos:pos + 1].isspace():
                pos += 1
            start = pos
            while not ppm[pos:pos + 1].isspace():
                pos += 1
            fields.append(ppm[start:pos])
        if fields[0] != b"P6" or fields[3] != b"255":
            raise StepFailed("unexpected screenshot format")
        self.width, self.height = int(fields[1]), int(fields[2])
        self.data = ppm[pos + 1:]

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.data[i:i + 3])

    def runs(self, y, colour, x0=0, x1=None, min_length=20, tolerance=12):
        """Horizontal runs of one colour on row y, as (start, end) pairs."""
        x1 = self.width if x1 is None else x1
        found, start = [], None
        for x in range(x0, x1):
            near = all(abs(a - b) <= tolerance for a, b in zip(self.pixel(x, y), colour))
            if near and start is None:
                start = x
            elif not near and start is not None:
                if x - start >= min_length:
                    found.append((start, x - 1))
                start = None
        if start is not None and x1 - start >= min_length:
            found.append((start, x1 - 1))
        return found


def button_centres(shot, x0, x1, y0, y1):
    """Centres of the blue buttons in a band of the screen, left to right.

    Most rows through the buttons cross each of them once; rows through the
    labels cross some twice, a focused line edit's border adds one. So the
    usual number of runs is the number of buttons, and the first row that
    shows it lies just inside their top edge."""
    rows = [(y, shot.runs(y, ACCENT, x0, x1)) for y in range(y0, y1)]
    counts = [len(r) for _, r in rows if r]
    if not counts:
        return []
    usual = max(set(counts), key=lambda c: (counts.count(c), c))
    y, runs = next((y, r) for y, r in rows if len(r) == usual)
    return [((a + b) // 2, y + 3) for a, b in runs]


class Desktop:
    """Xvfb plus the tools that act on it, all run inside one network namespace."""

    def __init__(self, netns, env, log):
        self.netns = netns
        self.env = env
        self.log = log
        self.server = None

    def run(self, *argv, check=True, capture=True, **kw):
        cmd = ["ip", "netns", "exec", self.netns, *argv]
        r = subprocess.run(cmd, env=self.env, stdout=subprocess.PIPE if capture else None,
                           stderr=subprocess.PIPE, timeout=EVENT_WAIT, **kw)
        if check and r.returncode != 0:
            raise StepFailed("%s failed: %s" % (" ".join(argv), r.stderr.decode(errors="replace")))
        return r.stdout

    def start(self):
        read_fd, write_fd = os.pipe()
        self.server = subprocess.Popen(
            ["ip", "netns", "exec", self.netns, "Xvfb", "-displayfd", str(write_fd), "-screen", "0",
             "1600x1000x24", "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as f:
            number = f.readline().strip()
        if not number:
            raise StepFailed("Xvfb did not start")
        self.env["DISPLAY"] = ":" + number
        self.log("X server on display :" + number)

    def stop(self):
        if self.server and self.server.poll() is None:
            self.server.terminate()
            self.server.wait(EVENT_WAIT)

    # --- eyes -----------------------------------------------------------
    def screenshot(self, save_as=None, window="root"):
        """The whole screen as pixels; with save_as, also one window as a PNG."""
        ppm = self.run("import", "-window", "root", "-depth", "8", "ppm:-")
        if save_as:
            self.run("import", "-window", str(window), save_as)
        return Screenshot(ppm)

    def windows(self, name):
        out = self.run("xdotool", "search", "--onlyvisible", "--name", name, check=False)
        return [int(w) for w in out.split()]

    def windows_of_class(self, window_class):
        """Visible windows of a class, named or not (a popup menu has no name)."""
        out = self.run("xdotool", "search", "--onlyvisible", "--class", window_class, check=False)
        return [int(w) for w in out.split()]

    def capturing(self, interface):
        """Whether a packet socket of the desktop's namespace is bound to
        `interface` and running (/proc/net/packet): a capture there is active."""
        index = self.run("cat", "/sys/class/net/%s/ifindex" % interface).decode().strip()
        rows = self.run("cat", "/proc/net/packet").decode().splitlines()[1:]
        return any(len(f) > 5 and f[4] == index and f[5] == "1" for f in (row.split() for row in rows))

    def geometry(self, wid):
        out = self.run("xdotool", "getwindowgeometry", "--shell", str(wid)).decode()
        g = dict(line.split("=", 1) for line in out.split())
        return int(g["X"]), int(g["Y"]), int(g["WIDTH"]), int(g["HEIGHT"])

    def clipboard(self):
        return self.run("xclip", "-selection", "clipboard", "-o").decode()

    # --- hands ----------------------------------------------------------
    def park_pointer(self):
        """Out of the way, so that no button shows its hover colour."""
        self.run("xdotool", "mousemove", "1590", "990")

    def click(self, x, y):
        self.run("xdotool", "mousemove", "--sync", str(x), str(y), "click", "1")

    def key(self, *keys):
        self.run("xdotool", "key", "--delay", "40", *keys)

    def type(self, text):
        self.run("xdotool", "type", "--delay", "10", text)

    def focus(self, wid):
        self.run("xdotool", "windowfocus", "--sync", str(wid), check=False)
