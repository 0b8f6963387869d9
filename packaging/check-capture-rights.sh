#!/usr/bin/env bash
# With the package installed: only the capture helper holds the capture
# capabilities, only root and the group kestrune may run it, and nothing a
# user sets in the environment or on the command line loads code into a
# process that has them. KESTRUNE_PCAP_LIBRARY, QT_PLUGIN_PATH,
# QT_QPA_PLATFORM_PLUGIN_PATH and -platformpluginpath (and LD_PRELOAD for the
# helper) name a library that records the capabilities of whoever loads it:
# the window loads it and has none; the helper loads nothing of it.
#   packaging/check-capture-rights.sh      (as root, with the package installed; verify-deb.sh runs it)
set -euo pipefail
src="$(cd "$(dirname "$0")/.." && pwd)"
gui=/usr/lib/kestrune/kestrune
helper=/usr/lib/kestrune/kestrune-capture
filter_check=/usr/lib/kestrune/kestrune-filter-check
fail() { echo "FAIL: $*" >&2; exit 1; }

echo "== capture rights of the installed programs"
getent group kestrune >/dev/null || fail "the group kestrune is missing"
[[ -z "$(getcap "$gui")" ]] || fail "the window's program has capabilities: $(getcap "$gui")"
[[ -z "$(getcap "$filter_check")" ]] || fail "the filter check has capabilities: $(getcap "$filter_check")"
getcap "$helper" | grep -q 'cap_net_admin,cap_net_raw=ep' || fail "the helper lacks its capabilities: $(getcap "$helper")"
[[ "$(stat -c '%U:%G %a' "$helper")" == "root:kestrune 750" ]] || fail "the helper is $(stat -c '%U:%G %a' "$helper")"
getcap "$helper"; stat -c '%n %U:%G %a' "$helper" "$gui"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
records="$work/records"
mkdir -m 1777 "$records"
cmake -S "$src/packaging/capability_recorder" -B "$work/build" -DRECORD_DIR="$records" >/dev/null
cmake --build "$work/build" >/dev/null
plugins="$work/plugins"
mkdir -p "$plugins/platforms"
cp "$work/build/librecorder.so" "$plugins/platforms/"
chmod -R a+rX "$work"
library="$plugins/platforms/librecorder.so"
gid=$(getent group kestrune | cut -d: -f3)
# As `nobody`, in the group or outside it. setpriv carries its own
# capabilities through the change of user up to the program it runs, so the
# program is run from a shell that has none, as a user's would be.
as_nobody() { setpriv --reuid nobody --regid nogroup "$@"; }
member() { as_nobody --groups "$gid" -- sh -c 'exec "$@"' sh "$@"; }
outsider() { as_nobody --clear-groups -- sh -c 'exec "$@"' sh "$@"; }

# Records of processes running `program`, one CapEff line each.
loads_by() { grep -l -x "exe: $1" "$records"/* 2>/dev/null | xargs -r grep -h '^CapEff:' || true; }

echo "== the window, as a member of the group, told to load the recorder"
check_window() {
    local what="$1"; shift
    rm -f "$records"/*
    member env -u DISPLAY -u WAYLAND_DISPLAY "$@" >/dev/null 2>&1 </dev/null || true
    local loads; loads=$(loads_by "$gui")
    [[ -n "$loads" ]] || fail "$what: the window never loaded the recorder, so this check shows nothing"
    if grep -qv 'CapEff:[[:space:]]*0000000000000000$' <<<"$loads"; then fail "$what: the window had $loads"; fi
    echo "$what: loaded, $(head -1 <<<"$loads")"
}
check_window KESTRUNE_PCAP_LIBRARY KESTRUNE_PCAP_LIBRARY="$library" timeout 20 "$gui" --list-interfaces
check_window QT_PLUGIN_PATH QT_PLUGIN_PATH="$plugins" QT_QPA_PLATFORM=recorder timeout 20 "$gui"
check_window QT_QPA_PLATFORM_PLUGIN_PATH QT_QPA_PLATFORM_PLUGIN_PATH="$plugins/platforms" \
    QT_QPA_PLATFORM=recorder timeout 20 "$gui"
check_window -platformpluginpath timeout 20 "$gui" -platformpluginpath "$plugins/platforms" -platform recorder

echo "== the helper, as a member of the group, with the same environment"
rm -f "$records"/*
ip netns add kst-rights-$$
trap 'ip netns del kst-rights-$$ 2>/dev/null; rm -rf "$work"' EXIT
ip -n kst-rights-$$ link set lo up
ip netns exec kst-rights-$$ setpriv --reuid nobody --regid nogroup --groups "$gid" -- sh -c 'exec "$@"' sh \
    env KESTRUNE_PCAP_LIBRARY="$library" QT_PLUGIN_PATH="$plugins" \
    QT_QPA_PLATFORM_PLUGIN_PATH="$plugins/platforms" QT_QPA_PLATFORM=recorder \
    LD_PRELOAD="$library" LD_LIBRARY_PATH="$plugins/platforms" "$helper" --interface lo </dev/null >"$work/stream.pcap" 2>"$work/report" ||
    fail "the helper failed: $(cat "$work/report")"
grep -qx 'done' "$work/report" || fail "the helper did not capture: $(cat "$work/report")"
[[ -z "$(loads_by "$helper")" ]] || fail "the helper loaded the recorder: $(loads_by "$helper")"
echo "captured on lo with its capabilities, loaded nothing"
member "$helper" -platformpluginpath "$plugins/platforms" </dev/null >/dev/null 2>&1 && fail "the helper took a Qt option"
echo "refuses options not its own"

echo "== the helper, outside the group"
outsider "$helper" </dev/null >/dev/null 2>&1 && fail "a user outside the group ran the helper"
echo "refused"
echo "== capture rights: all good"
