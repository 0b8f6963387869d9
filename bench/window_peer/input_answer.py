"""How long a window on an X display takes to answer an input, seen from outside.

The input goes in through XTEST as a real mouse or keyboard would give it; the
answer is what the X server sees drawn on the screen, where the program is
alone: the DAMAGE extension reports every area painted, and the answer ends with the last paint of the
burst that follows the input (paints less than BURST_GAP_S apart). Both the
window and the Wireshark GUI are measured this way, so neither is asked
anything of its own. Only libX11, libXtst and libXdamage are needed, through
ctypes.
"""
import ctypes
import ctypes.util
import select
import time

BURST_GAP_S = 0.12   # paints closer than this belong to one answer
FIRST_PAINT_S = 10.0  # no paint within this: the input was not answered
XK = {'Down': 0xff54, 'Up': 0xff52, 'Home': 0xff50, 'End': 0xff57, 'Next': 0xff56}


class _Event(ctypes.Union):
    _fields_ = [('type', ctypes.c_int), ('pad', ctypes.c_long * 24)]


class Display:
    def __init__(self, name):
        x11 = ctypes.CDLL(ctypes.util.find_library('X11') or 'libX11.so.6')
        self._xtst = ctypes.CDLL(ctypes.util.find_library('Xtst') or 'libXtst.so.6')
        self._damage = ctypes.CDLL(ctypes.util.find_library('Xdamage') or 'libXdamage.so.1')
        self._x = x11
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        for f in ('XFlush', 'XSync', 'XPending', 'XNextEvent', 'XConnectionNumber', 'XKeysymToKeycode'):
            getattr(x11, f).argtypes = None
        self.dpy = x11.XOpenDisplay(name.encode())
        if not self.dpy:
            raise SystemExit('cannot open display %s' % name)
        self._damage.XDamageQueryExtension.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int),
                                                      ctypes.POINTER(ctypes.c_int)]
        base, error = ctypes.c_int(), ctypes.c_int()
        if not self._damage.XDamageQueryExtension(self.dpy, ctypes.byref(base), ctypes.byref(error)):
            raise SystemExit('the X server has no DAMAGE extension')
        self._damage_event = base.value  # XDamageNotify is the extension's first event
        self._damage.XDamageCreate.restype = ctypes.c_ulong
        self._damage.XDamageCreate.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int]
        self._xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                                   ctypes.c_ulong]
        self._xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self._xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self._x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self._x.XFlush.argtypes = [ctypes.c_void_p]
        self._x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self._x.XPending.argtypes = [ctypes.c_void_p]
        self._x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(_Event)]
        self._x.XConnectionNumber.argtypes = [ctypes.c_void_p]
        self._fd = self._x.XConnectionNumber(self.dpy)
        self._watched = set()

    def watch_screen(self):
        """Watches everything drawn on the screen: the one program on the display, whichever
        of its windows it draws into (a program may replace its window after it first maps it)."""
        self._x.XDefaultRootWindow.restype = ctypes.c_ulong
        self._x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.watch(self._x.XDefaultRootWindow(self.dpy))

    def watch(self, window):
        if window not in self._watched:
            self._damage.XDamageCreate(self.dpy, window, 0)  # XDamageReportRawRectangles
            self._watched.add(window)
        self._x.XSync(self.dpy, 0)

    def _drain(self):
        """Damage events now queued, as their count."""
        event = _Event()
        count = 0
        while self._x.XPending(self.dpy):
            self._x.XNextEvent(self.dpy, ctypes.byref(event))
            if event.type == self._damage_event:
                count += 1
        return count

    def _settle(self, quiet_s=0.3, limit_s=30.0):
        """Waits until the window has not painted for `quiet_s`."""
        end = time.monotonic() + limit_s
        last = time.monotonic()
        while time.monotonic() < end:
            select.select([self._fd], [], [], 0.02)
            if self._drain():
                last = time.monotonic()
            elif time.monotonic() - last >= quiet_s:
                return

    def _answer(self, give):
        """Seconds from the input until the last paint of its answer; None without one."""
        self._settle()
        start = time.monotonic()
        give()
        self._x.XFlush(self.dpy)
        first = last = None
        while True:
            now = time.monotonic()
            wait = (start + FIRST_PAINT_S - now) if last is None else (last + BURST_GAP_S - now)
            if wait <= 0:
                break
            ready, _, _ = select.select([self._fd], [], [], wait)
            if ready or self._x.XPending(self.dpy):
                if self._drain():
                    last = time.monotonic()
                    first = first or last
        return None if last is None else last - start

    def click(self, x, y, button=1):
        def give():
            self._xtst.XTestFakeMotionEvent(self.dpy, -1, x, y, 0)
            self._xtst.XTestFakeButtonEvent(self.dpy, button, 1, 0)
            self._xtst.XTestFakeButtonEvent(self.dpy, button, 0, 0)
        return self._answer(give)

    def move(self, x, y):
        self._xtst.XTestFakeMotionEvent(self.dpy, -1, x, y, 0)
        self._x.XSync(self.dpy, 0)

    def key(self, name):
        code = self._x.XKeysymToKeycode(self.dpy, XK[name])

        def give():
            self._xtst.XTestFakeKeyEvent(self.dpy, code, 1, 0)
            self._xtst.XTestFakeKeyEvent(self.dpy, code, 0, 0)
        return self._answer(give)

    def scroll(self, x, y, notches=3):
        def give():
            self._xtst.XTestFakeMotionEvent(self.dpy, -1, x, y, 0)
            for _ in range(notches):
                self._xtst.XTestFakeButtonEvent(self.dpy, 5, 1, 0)
                self._xtst.XTestFakeButtonEvent(self.dpy, 5, 0, 0)
        return self._answer(give)
