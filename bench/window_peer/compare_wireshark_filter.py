#!/usr/bin/env python3
"""The display filter in the window beside the Wireshark GUI, in one invocation, on one Xvfb display.

For bench-mix.pcap, a 1M-frame file (bench-mix ten times over, mergecap -a) and,
with --10m, a 10M-frame file (a hundred times over), each held whole in the
window, it applies each filter as an operator does (typed into the display
filter bar, then Enter) and measures from the Enter to the screen showing the
result:

  Kestrune: window_filter_bench, to the first paint of the window after the
      filter's answer (and the longest gap between two paints meanwhile);
  Wireshark: `wireshark -r FILE`, once it is idle with the file in, gets
      Ctrl+/, the filter and Return from xdotool; its time runs from the
      Return to its last busy moment before a quiet 1.5 s (no more than 2 CPU
      ticks, its children's too, as compare_wireshark.py measures a load).

  bench/window_peer/compare_wireshark_filter.py [--build DIR] [--no-1m] [--10m] [--no-wireshark-10m]
"""
import os
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import compare_wireshark as peer  # noqa: E402

FILTERS = [
    'tcp.port == 443',
    'dns.qry.name contains "a"',
    'frame matches "(?i)http/1\\\\.[01]"',
    '!(tcp or udp)',
]
QUIET_S = 1.5
LIMIT_S = 1800


def wireshark_filters(env, capture, filters):
    proc = subprocess.Popen(['wireshark', '-r', capture], env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    try:
        peer.idle_after(proc.pid, time.monotonic(), QUIET_S, LIMIT_S)
        windows = subprocess.run(['xdotool', 'search', '--sync', '--onlyvisible', '--pid', str(proc.pid)],
                                 env=env, stdout=subprocess.PIPE, text=True, check=True).stdout.split()
        window = windows[-1]
        subprocess.run(['xdotool', 'windowactivate', '--sync', window], env=env, check=False)
        times = []
        for expression in filters:
            subprocess.run(['xdotool', 'key', '--window', window, 'ctrl+slash'], env=env, check=True)
            subprocess.run(['xdotool', 'key', '--window', window, 'ctrl+a'], env=env, check=True)
            subprocess.run(['xdotool', 'type', '--window', window, '--delay', '1', expression], env=env, check=True)
            time.sleep(QUIET_S)
            start = time.monotonic()
            subprocess.run(['xdotool', 'key', '--window', window, 'Return'], env=env, check=True)
            times.append(peer.idle_after(proc.pid, start, QUIET_S, LIMIT_S))
        return times
    finally:
        peer.end_process(proc)


def kestrune_filters(bench, env, capture, filters):
    out = subprocess.run([bench, capture] + filters, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                         text=True)
    values = dict(line.split('=', 1) for line in out.stdout.splitlines() if '=' in line)
    if out.returncode != 0 or '%d.enter_to_shown_s' % len(filters) not in values:
        raise SystemExit('window_filter_bench failed on %s:\n%s' % (capture, out.stdout))
    return values


def main():
    parser = peer.window_bench_arguments(__doc__)
    parser.add_argument('--no-1m', action='store_true', help='leave out the 1M-frame file')
    parser.add_argument('--10m', dest='ten_m', action='store_true', help='also the 10M-frame file')
    parser.add_argument('--no-wireshark-10m', action='store_true',
                        help='the 10M-frame file in Kestrune alone (Wireshark holds it in over 10 GB)')
    args = parser.parse_args()
    sys.stdout.reconfigure(line_buffering=True)

    bench = os.path.join(args.build, 'bench', 'window_peer', 'window_filter_bench')
    mix = os.path.join(args.corpus, 'bench-mix.pcap')
    for tool in ('wireshark', 'mergecap', 'xdotool', 'Xvfb'):
        if not shutil.which(tool):
            raise SystemExit('%s is not installed (apt install wireshark-qt xdotool xvfb)' % tool)
    if not os.access(bench, os.X_OK):
        raise SystemExit('no %s: build the window_filter_bench target first' % bench)

    with peer.xvfb_session('window-filter-') as (work, env):
        files = [('bench-mix.pcap', mix, True)]
        if not args.no_1m:
            big = os.path.join(work, 'bench-mix-x10.pcap')
            subprocess.run(['mergecap', '-a', '-w', big] + [mix] * 10, check=True)
            files.append(('bench-mix x10', big, True))
        if args.ten_m:
            huge = os.path.join(work, 'bench-mix-x100.pcap')
            subprocess.run(['mergecap', '-a', '-w', huge] + [mix] * 100, check=True)
            files.append(('bench-mix x100', huge, not args.no_wireshark_10m))

        header = '%-15s %9s  %-34s %9s | %9s %7s | %9s %7s' % (
            'file', 'frames', 'filter', 'shown', 'K', 'K gap', 'WS', 'K/WS')
        print(header)
        print('-' * len(header))
        for label, path, with_wireshark in files:
            ours = kestrune_filters(bench, env, path, FILTERS)
            theirs = wireshark_filters(env, path, FILTERS) if with_wireshark else [None] * len(FILTERS)
            for i, expression in enumerate(FILTERS, 1):
                k = float(ours['%d.enter_to_shown_s' % i])
                ws = theirs[i - 1]
                print('%-15s %9s  %-34s %9s | %8.3fs %5sms | %9s %7s' % (
                    label, ours['frames'], expression, ours['%d.displayed' % i], k,
                    ours['%d.worst_paint_gap_ms' % i], '%.3fs' % ws if ws is not None else '-',
                    '%.3f' % (k / ws) if ws else '-'))
            print('%-15s   window open %s s, %s KiB resident held, %s KiB after the filters' % (
                '', ours['open_s'], ours['loaded_rss_kib'], ours['filtered_rss_kib']))
        print()
        print('K: from Enter to the first paint of the window with the result; K gap: the longest time the '
              'window did not paint meanwhile. WS: from Return to the Wireshark GUI\'s last busy moment.')


if __name__ == '__main__':
    main()
