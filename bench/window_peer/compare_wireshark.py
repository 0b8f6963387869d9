#!/usr/bin/env python3
"""The window beside the Wireshark GUI, in one invocation, on one Xvfb display.

For bench-mix.pcap, a 1M-frame file (bench-mix ten times over, mergecap -a)
and two generated files of 60-byte and 1,500-byte frames, it measures:

  memory per held frame: resident memory after the file is in, minus that of
      the empty window, divided by the frames (Kestrune: window_peer_bench in
      its own process; Wireshark: `wireshark -r FILE` against a `wireshark`
      started without a file, and against `wireshark -r` of the file's first
      frame alone, which has loaded all that a file brings but its frames);
  open time: Kestrune from asking for the file to its "Opened FILE: N frames"
      line; Wireshark from its launch until it goes idle with the file in
      (no more than 2 CPU ticks, its children's too, in 1.5 s), less the same figure for the
      file's first frame alone (its start-up and the opening of a file; the
      quickest of three runs);
      `tshark -r FILE > /dev/null` beside them;
  and on the 1M-frame file, Kestrune's JSON export and CLEAR through the
      window: their time and the longest gap between two paints of the window.

  bench/window_peer/compare_wireshark.py [--build DIR] [--frames N] [--no-1m]
"""
import argparse
import contextlib
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TICK = os.sysconf('SC_CLK_TCK')


def make_frames_file(path, frame_size, count):
    """Ethernet, IPv4 and UDP frames of `frame_size` bytes, addresses and ports varying."""
    with open(path, 'wb') as out:
        out.write(struct.pack('<IHHiIII', 0xA1B2C3D4, 2, 4, 0, 0, 65535, 1))
        payload = bytes((i * 7) & 0xFF for i in range(frame_size - 42))
        for i in range(count):
            ip_len = frame_size - 14
            ip = struct.pack('!BBHHHBBH4s4s', 0x45, 0, ip_len, i & 0xFFFF, 0, 64, 17, 0,
                             bytes([10, 0, (i >> 8) & 0xFF, i & 0xFF]), bytes([192, 0, 2, 1 + i % 200]))
            udp = struct.pack('!HHHH', 1024 + i % 50000, 53, ip_len - 20, 0)
            eth = bytes.fromhex('020000000002' '020000000001' '0800')
            frame = eth + ip + udp + payload
            sec, usec = 1700000000 + i // 10000, (i % 10000) * 100
            out.write(struct.pack('<IIII', sec, usec, len(frame), len(frame)))
            out.write(frame)


def free_display():
    for n in range(90, 200):
        if not os.path.exists('/tmp/.X11-unix/X%d' % n) and not os.path.exists('/tmp/.X%d-lock' % n):
            return n
    raise SystemExit('no free X display number')


@contextlib.contextmanager
def xvfb_session(prefix):
    """A fresh Xvfb display and a work folder: yields the folder and the environment for the programs on it."""
    work = tempfile.mkdtemp(prefix=prefix)
    display = free_display()
    xvfb = subprocess.Popen(['Xvfb', ':%d' % display, '-screen', '0', '1920x1080x24', '-nolisten', 'tcp'],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        for _ in range(100):
            if os.path.exists('/tmp/.X11-unix/X%d' % display):
                break
            time.sleep(0.05)
        env = dict(os.environ, DISPLAY=':%d' % display, QT_QPA_PLATFORM='xcb',
                   WIRESHARK_CONFIG_DIR=os.path.join(work, 'wireshark-config'),
                   XDG_RUNTIME_DIR=work)
        env.pop('WAYLAND_DISPLAY', None)
        yield work, env
    finally:
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(work, ignore_errors=True)


def proc_cpu(pid):
    """CPU ticks of `pid` and of its descendants (Wireshark waits on dumpcap at start-up)."""
    parent_of, ticks = {}, {}
    for entry in os.listdir('/proc'):
        if not entry.isdigit():
            continue
        try:
            with open('/proc/%s/stat' % entry) as f:
                fields = f.read().rsplit(')', 1)[1].split()
        except OSError:
            continue
        parent_of[int(entry)] = int(fields[1])
        ticks[int(entry)] = int(fields[11]) + int(fields[12])
    total = 0
    for p, t in ticks.items():
        q = p
        while q > 1 and q != pid:
            q = parent_of.get(q, 0)
        if q == pid:
            total += t
    return total


def proc_rss_kib(pid):
    with open('/proc/%d/status' % pid) as f:
        for line in f:
            if line.startswith('VmRSS:'):
                return int(line.split()[1])
    return 0


def idle_after(pid, start, quiet_s=1.5, limit_s=600):
    """Seconds from `start` to the last busy moment of `pid` (its children too) before a quiet `quiet_s`."""
    samples = []  # (seconds, cpu ticks)
    last_busy = 0.0
    while time.monotonic() - start < limit_s:
        time.sleep(0.02)
        now = time.monotonic() - start
        cpu = proc_cpu(pid)
        if samples and cpu > samples[-1][1]:
            last_busy = now
        samples.append((now, cpu))
        window = [s for s in samples if s[0] >= now - quiet_s]
        if now > 2 * quiet_s and window[-1][1] - window[0][1] <= 2 and now - window[0][0] >= quiet_s * 0.95:
            return last_busy
    raise SystemExit('wireshark did not go idle within %d s' % limit_s)


def end_process(proc):
    proc.terminate()
    try:
        proc.wait(10)
    except subprocess.TimeoutExpired:
        proc.kill()


def wireshark_until_idle(env, capture=None, quiet_s=1.5, limit_s=600):
    """Seconds from launch to the last busy moment before a quiet second, and the RSS then."""
    args = ['wireshark'] + (['-r', capture] if capture else [])
    start = time.monotonic()
    proc = subprocess.Popen(args, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        return idle_after(proc.pid, start, quiet_s, limit_s), proc_rss_kib(proc.pid)
    finally:
        end_process(proc)


def kestrune_window(bench, env, capture, export=None):
    args = [bench, capture] + (['--export', export] if export else [])
    out = subprocess.run(args, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    values = dict(line.split('=', 1) for line in out.stdout.splitlines() if '=' in line)
    if out.returncode != 0 or 'open_s' not in values:
        raise SystemExit('window_peer_bench failed on %s:\n%s' % (capture, out.stdout))
    return values


def tshark_seconds(capture):
    start = time.monotonic()
    subprocess.run(['tshark', '-r', capture], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    return time.monotonic() - start


def window_bench_arguments(description):
    """The options every script here takes: the build holding the benchmarks, and the corpus."""
    parser = argparse.ArgumentParser(description=description, formatter_class=argparse.RawDescriptionHelpFormatter)
    default_build = os.path.join(HERE, '..', '..', 'build', 'bench')
    if not os.path.isdir(default_build):
        default_build = os.path.join(HERE, '..', '..', 'build', 'test')
    parser.add_argument('--build', default=default_build)
    parser.add_argument('--corpus', default=os.environ.get('KESTRUNE_CORPUS_DIR',
                                                           os.path.join(HERE, '..', '..', '..', 'shared', 'captures')))
    return parser


def main():
    parser = window_bench_arguments(__doc__)
    parser.add_argument('--frames', type=int, default=100000, help='frames in each generated file')
    parser.add_argument('--no-1m', action='store_true', help='leave out the 1M-frame file and its export')
    args = parser.parse_args()
    sys.stdout.reconfigure(line_buffering=True)

    bench = os.path.join(args.build, 'bench', 'window_peer', 'window_peer_bench')
    mix = os.path.join(args.corpus, 'bench-mix.pcap')
    for tool in ('wireshark', 'tshark', 'mergecap', 'editcap', 'Xvfb'):
        if not shutil.which(tool):
            raise SystemExit('%s is not installed (apt install wireshark-qt tshark xvfb)' % tool)
    if not os.access(bench, os.X_OK):
        raise SystemExit('no %s: build the window_peer_bench target first' % bench)
    if not os.path.isfile(mix):
        raise SystemExit('cannot read %s' % mix)

    with xvfb_session('window-peer-') as (work, env):

        files = [('bench-mix.pcap', mix)]
        if not args.no_1m:
            big = os.path.join(work, 'bench-mix-x10.pcap')
            subprocess.run(['mergecap', '-a', '-w', big] + [mix] * 10, check=True)
            files.append(('bench-mix x10', big))
        for size in (60, 1500):
            path = os.path.join(work, 'frames-%d.pcap' % size)
            make_frames_file(path, size, args.frames)
            files.append(('%d-byte frames' % size, path))

        ws_start_s, ws_empty_kib = wireshark_until_idle(env)
        print('wireshark, empty window: idle after %.2f s, %d KiB resident' % (ws_start_s, ws_empty_kib))
        print()
        header = '%-15s %8s | %8s %8s %8s %6s | %8s %8s %8s %6s %7s' % (
            'file', 'frames', 'K KB/fr', 'WS empty', 'WS 1-fr', 'K/WS', 'K open', 'WS load', 'WS idle', 'K/WS',
            'tshark')
        print(header)
        print('-' * len(header))
        export = None
        for label, path in files:
            is_big = label == 'bench-mix x10'
            export_path = os.path.join(work, 'export.json') if is_big else None
            ours = kestrune_window(bench, env, path, export_path)
            if export_path:
                export = ours
                os.remove(export_path)
            frames = int(ours['frames'])
            k_per = (int(ours['loaded_rss_kib']) - int(ours['empty_rss_kib'])) * 1.024 / frames
            ws_idle_s, ws_kib = wireshark_until_idle(env, path)
            ws_per = (ws_kib - ws_empty_kib) * 1.024 / frames
            first = os.path.join(work, 'first-frame.pcap')
            subprocess.run(['editcap', '-r', path, first, '1'], check=True)
            # Its start-up varies from run to run more than anything else here: the quickest of three.
            ws_one_s, ws_one_kib = min(wireshark_until_idle(env, first) for _ in range(3))
            ws_per_one = (ws_kib - ws_one_kib) * 1.024 / (frames - 1)
            ws_load = ws_idle_s - ws_one_s
            ts = tshark_seconds(path)
            k_open = float(ours['open_s'])
            print('%-15s %8d | %8.2f %8.2f %8.2f %6.2f | %7.2fs %7.2fs %7.2fs %6.2f %6.2fs' % (
                label, frames, k_per, ws_per, ws_per_one, k_per / ws_per_one, k_open, ws_load, ws_idle_s,
                k_open / ws_load, ts))
            print('%-15s   window paint gap while opening: %s ms' % ('', ours['open_worst_paint_gap_ms']))
        if export:
            print()
            print('JSON export of %s frames through File > Export: %s s, longest gap between paints %s ms '
                  '(%s paints); the log text copied for it on the GUI thread: %s s for %s characters' % (
                      export['frames'], export['export_s'], export['export_worst_paint_gap_ms'],
                      export['export_paints'], export['log_text_copy_s'], export['log_text_chars']))
            print('CLEAR of them: %s s on the GUI thread, longest gap between paints %s ms' % (
                export['clear_s'], export['clear_worst_paint_gap_ms']))
        print()
        print('KB = 1,000 bytes. K/WS memory: against WS 1-fr, Wireshark holding the file less Wireshark '
              'holding its first frame.')
        print('K open: from asking for the file to its "Opened" line. WS idle: from launching '
              '`wireshark -r` until it is idle; WS load: that less the same for the file\'s first frame alone.')


if __name__ == '__main__':
    main()
