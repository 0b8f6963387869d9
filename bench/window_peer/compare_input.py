#!/usr/bin/env python3
"""How soon the window answers the operator, beside the Wireshark GUI, in one invocation.

For bench-mix.pcap (102,325 frames) and bench-mix 10 and 100 times over
(mergecap -a), both programs are started on the file on one Xvfb display and,
once idle with every frame in, given the same inputs through XTEST: a click on
a row, the Down key, three notches of the wheel over the rows and (Kestrune
only; Wireshark's main window has no tabs) a click on a tab. Each answer is
timed from the input to the last paint the X server sees of it
(input_answer.py). Every input is given ROUNDS times; min and median are
printed with Kestrune's first (the first row click is the first that shows
the packet list), and the ratio of Kestrune's median to Wireshark's. Last, the JSON
export of the 1M-frame file through File > Export and the longest gap
between two paints of the window while it runs (window_peer_bench).

Wireshark holds about 1 KB a frame: --wireshark-max-frames leaves it out of
files larger than the machine can hold beside everything else.

  bench/window_peer/compare_input.py [--build DIR] [--rounds N] [--wireshark-max-frames N]
"""
import os
import shutil
import signal
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import compare_wireshark  # noqa: E402
import input_answer  # noqa: E402

# Where the inputs go on the 1920x1080 screen, without a window manager: each
# program's window at its default size and place (Kestrune's at 0,0,
# Wireshark's a little inside); the second row, rows below it, the tabs.
KESTRUNE_AT = {'log tab': (80, 188), 'table tab': (216, 188), 'packets tab': (375, 188),
               'row': (300, 296), 'row step': 30, 'rows': (300, 500)}
WIRESHARK_AT = {'row': (200, 157), 'row step': 17, 'rows': (200, 250)}


def main_window_width(display, pid):
    """The width of the largest window that `pid` has mapped."""
    env = dict(os.environ, DISPLAY=display)
    ids = subprocess.run(['xdotool', 'search', '--onlyvisible', '--pid', str(pid)], env=env,
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout.split()
    best = None
    for wid in ids:
        geometry = subprocess.run(['xdotool', 'getwindowgeometry', '--shell', wid], env=env,
                                  stdout=subprocess.PIPE, text=True).stdout
        values = dict(line.split('=', 1) for line in geometry.splitlines() if '=' in line)
        width = int(values.get('WIDTH', 0))
        area = width * int(values.get('HEIGHT', 0))
        if best is None or area > best[0]:
            best = (area, width)
    return best[1] if best else 0


def measure(xdisplay, at, rounds, with_tabs):
    """Seconds of each answer, by input."""
    xdisplay.watch_screen()
    times = {'row click': [], 'key down': [], 'scroll': []}
    if with_tabs:
        times['tab switch'] = []
    for i in range(rounds):
        if with_tabs:
            xdisplay.click(*at['table tab'])
        # Three rows down each round: never the row that Down made current,
        # whose click changes nothing.
        x, y = at['row']
        times['row click'].append(xdisplay.click(x, y + at['row step'] * (3 * i % 9)))
        if with_tabs:
            xdisplay.click(*at['table tab'])  # the pick switched to the packets tab
        times['key down'].append(xdisplay.key('Down'))
        times['scroll'].append(xdisplay.scroll(*at['rows']))
        if with_tabs:
            times['tab switch'].append(xdisplay.click(*at['packets tab']))
            times['tab switch'].append(xdisplay.click(*at['log tab']))
    return times


def run(args, env, display_name, path):
    proc = subprocess.Popen(args + [path], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        # Idle, and the main window there: a splash screen's pauses are idle too.
        while True:
            compare_wireshark.idle_after(proc.pid, time.monotonic(), limit_s=1800)
            if main_window_width(display_name, proc.pid) >= 700:
                return proc
    except BaseException:
        proc.kill()
        raise


def summary(values):
    done = [v for v in values if v is not None]
    if not done:
        return None, None, len(values)
    return min(done), statistics.median(done), len(values) - len(done)


def main():
    parser = compare_wireshark.window_bench_arguments(__doc__)
    parser.add_argument('--rounds', type=int, default=5)
    parser.add_argument('--wireshark-max-frames', type=int, default=10 ** 8)
    parser.add_argument('--no-export', action='store_true')
    args = parser.parse_args()
    sys.stdout.reconfigure(line_buffering=True)
    # A TERM ends the programs and the display it started too.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    kestrune = os.path.join(args.build, 'kestrune')
    bench = os.path.join(args.build, 'bench', 'window_peer', 'window_peer_bench')
    mix = os.path.join(args.corpus, 'bench-mix.pcap')
    for tool in ('wireshark', 'mergecap', 'xdotool', 'Xvfb'):
        if not shutil.which(tool):
            raise SystemExit('%s is not installed (apt install wireshark-qt xdotool xvfb)' % tool)
    for program in (kestrune, bench):
        if not os.access(program, os.X_OK):
            raise SystemExit('no %s: build it first' % program)

    with compare_wireshark.xvfb_session('window-input-') as (work, env):
        # Kestrune's settings and Wireshark's recent files stay in the work folder.
        os.makedirs(os.path.join(work, 'home'))
        env['HOME'] = os.path.join(work, 'home')
        os.chmod(work, 0o700)
        display = env['DISPLAY']
        xdisplay = input_answer.Display(display)

        files = [(102325, mix)]
        for times in (10, 100):
            path = os.path.join(work, 'bench-mix-x%d.pcap' % times)
            subprocess.run(['mergecap', '-a', '-w', path] + [mix] * times, check=True)
            files.append((102325 * times, path))

        print('%-10s %-11s | %17s | %17s | %6s' % ('frames', 'input', 'Kestrune min/med', 'Wireshark min/med',
                                                   'K/WS'))
        medians = {}
        for frames, path in files:
            proc = run([kestrune], env, display, path)
            try:
                ours = measure(xdisplay, KESTRUNE_AT, args.rounds, True)
            finally:
                compare_wireshark.end_process(proc)
            theirs = {}
            if frames <= args.wireshark_max_frames:
                proc = run(['wireshark', '-r'], env, display, path)
                try:
                    theirs = measure(xdisplay, WIRESHARK_AT, args.rounds, False)
                finally:
                    compare_wireshark.end_process(proc)
            for name, values in ours.items():
                k_min, k_med, k_lost = summary(values)
                w_min, w_med, _ = summary(theirs.get(name, []))
                medians.setdefault(name, {})[frames] = k_med
                text = lambda a, b: '%7.3f / %7.3f' % (a, b) if a is not None else '%17s' % 'n/a'
                ratio = '%6.2f' % (k_med / w_med) if k_med and w_med else '%6s' % 'n/a'
                first = ' (first %.3f)' % values[0] if values[0] is not None else ''
                print('%-10d %-11s | %s | %s | %s%s%s' % (frames, name, text(k_min, k_med), text(w_min, w_med), ratio,
                                                         first, ' (%d unanswered)' % k_lost if k_lost else ''))
        print()
        for name, by_frames in medians.items():
            smallest, largest = by_frames.get(files[0][0]), by_frames.get(files[-1][0])
            if smallest and largest:
                print('%-11s Kestrune median at %d frames over that at %d: %.2f' % (
                    name, files[-1][0], files[0][0], largest / smallest))
        if not args.no_export:
            export_path = os.path.join(work, 'export.json')
            ours = compare_wireshark.kestrune_window(bench, env, files[1][1], export_path)
            print()
            print('JSON export of %s frames through File > Export: %s s, longest gap between paints %s ms (%s paints)'
                  % (ours['frames'], ours['export_s'], ours['export_worst_paint_gap_ms'], ours['export_paints']))


if __name__ == '__main__':
    main()
