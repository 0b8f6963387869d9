#!/usr/bin/env bash
# With the package installed (packaging/verify-deb.sh calls this): the desktop
# entry and the AppStream metadata pass their validators, a pcapng file is
# recognised as a type the desktop entry opens (by the system's MIME database,
# and by the package's definition alone in both byte orders), every program
# in bin/ has a manual page that man renders cleanly, and lintian finds no
# error in the .deb.
#   packaging/check-desktop-integration.sh DEB      (as root, package installed)
set -euo pipefail
src="$(cd "$(dirname "$0")/.." && pwd)"
deb="${1:?usage: check-desktop-integration.sh DEB}"
"$src/scripts/install-deps.sh" --package

desktop=/usr/share/applications/kestrune.desktop
metainfo=/usr/share/metainfo/example.kestrune.Kestrune.metainfo.xml
version=$(dpkg-query -W -f='${Version}' kestrune)
failed=0
fail() { echo "FAILED: $*" >&2; failed=1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

echo "== desktop entry and AppStream metadata"
# desktop-file-validate passes an entry with warnings; none is wanted here.
out=$(desktop-file-validate "$desktop" 2>&1) || true
[[ -z $out ]] || fail "desktop-file-validate $desktop: $out"
grep -Eq '^Exec=.*%[fFuU]' "$desktop" || fail "$desktop: Exec passes no files"
# validate-tree also holds the metadata against the desktop entry it names;
# it is given the package's own files, not every package's in /usr.
dpkg -L kestrune | while read -r f; do
  if [[ -f $f && $f == /usr/share/* ]]; then install -D -m 644 "$f" "$tmp/tree$f"; fi
done
appstreamcli validate-tree --no-net "$tmp/tree" || fail "appstreamcli validate-tree: $metainfo"
# The hand-kept release lists must name the version being packaged.
metainfo_version=$(grep -o -m 1 '<release version="[^"]*"' "$metainfo" | cut -d'"' -f2)
[[ $metainfo_version == "$version" ]] || fail "$metainfo: newest release $metainfo_version, package $version"
changelog_version=$(zcat /usr/share/doc/kestrune/changelog.gz | sed -n '1s/^kestrune (\([^)]*\)).*/\1/p')
[[ $changelog_version == "$version" ]] || fail "changelog.gz: newest entry $changelog_version, package $version"

echo "== capture files and their MIME types"
# One ARP frame in a pcapng file of each byte order, the same without a name
# ending (so that only the magic can tell), a near miss (the block type without
# the byte-order magic) and a pcap file.
python3 - "$tmp" <<'EOF'
import struct, sys
d = sys.argv[1]
frame = bytes.fromhex("ffffffffffff020000000001080600010800060400010200000000"
                      "01c6336401000000000000c6336402")

def block(e, kind, body):
    body += b"\0" * (-len(body) % 4)
    total = 12 + len(body)
    return struct.pack(e + "II", kind, total) + body + struct.pack(e + "I", total)

def pcapng(e):
    return (block(e, 0x0A0D0D0A, struct.pack(e + "IHHq", 0x1A2B3C4D, 1, 0, -1)) +
            block(e, 1, struct.pack(e + "HHI", 1, 0, 65535)) +
            block(e, 6, struct.pack(e + "IIIII", 0, 0, 0, len(frame), len(frame)) + frame))

for name, data in [("little.pcapng", pcapng("<")), ("little", pcapng("<")),
                   ("big.pcapng", pcapng(">")), ("big", pcapng(">")),
                   ("near-miss", b"\x0a\x0d\x0d\x0a" + bytes(28)),
                   ("classic.pcap", struct.pack("<IHHiIII", 0xA1B2C3D4, 2, 4, 0, 0, 65535, 1) +
                                    struct.pack("<IIII", 0, 0, len(frame), len(frame)) + frame)]:
    with open(f"{d}/{name}", "wb") as f:
        f.write(data)
EOF
# The files are real captures: the installed reader takes the frame from each.
for f in little.pcapng big.pcapng classic.pcap; do
  lines=$(kestrune-inspect "$tmp/$f" | grep -c '"protocol":"ARP"') || true
  [[ $lines == 1 ]] || fail "kestrune-inspect $f: $lines ARP frames, not 1"
done

listed=$(sed -n 's/^MimeType=//p' "$desktop")
opens() { [[ ";$listed" == *";$1;"* ]]; }
# The installed system as a desktop would ask it (another package may define
# the same type; what counts is that the entry opens what is reported).
for f in little.pcapng big.pcapng classic.pcap; do
  type=$(xdg-mime query filetype "$tmp/$f")
  echo "$f: $type"
  opens "$type" || fail "xdg-mime says $f is $type, which $desktop does not open"
done

# The package's definition alone, beside the freedesktop.org one and nothing
# else: each byte order by name and by content.
mkdir -p "$tmp/share/mime/packages" "$tmp/home"
cp /usr/share/mime/packages/freedesktop.org.xml /usr/share/mime/packages/kestrune.xml "$tmp/share/mime/packages/"
XDG_DATA_DIRS="$tmp/share" update-mime-database "$tmp/share/mime"
alone() {
  env -u KDE_FULL_SESSION -u GNOME_DESKTOP_SESSION_ID -u DESKTOP_SESSION -u DISPLAY \
    XDG_CURRENT_DESKTOP=X-Generic XDG_DATA_DIRS="$tmp/share" XDG_DATA_HOME="$tmp/home" \
    xdg-mime query filetype "$tmp/$1"
}
for f in little.pcapng little big.pcapng big; do
  type=$(alone "$f")
  [[ $type == application/x-pcapng ]] || fail "package's MIME definition alone: $f is $type"
done
[[ $(alone near-miss) != application/x-pcapng ]] || fail "a block type without byte-order magic is taken for pcapng"
[[ $(alone classic.pcap) == application/vnd.tcpdump.pcap ]] || fail "classic.pcap is not application/vnd.tcpdump.pcap"
opens application/x-pcapng || fail "$desktop does not open application/x-pcapng"

echo "== manual pages"
for program in $(dpkg -L kestrune | grep '^/usr/bin/'); do
  name=$(basename "$program")
  page=/usr/share/man/man1/$name.1.gz
  if [[ ! -f $page ]]; then fail "$program has no manual page $page"; continue; fi
  warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null) || fail "man -l $page failed"
  [[ -z $warnings ]] || fail "man -l $page: $warnings"
  man -w "$name" >/dev/null || fail "man does not find $name"
  # Every option the program's own usage names is described on its page.
  roff=$(zcat "$page" | sed 's/\\-/-/g')
  for option in $("$program" --help | grep -oE -- '--[a-z][a-z-]*' | sort -u); do
    grep -qF -- "$option" <<<"$roff" || fail "$page does not describe $option"
  done
done

echo "== lintian $deb"
# The tags it still gives are printed; only errors fail the check.
lintian_rc=0
lintian_out=$(lintian --fail-on error --display-info "$deb" 2>&1) || lintian_rc=$?
grep -v '^running with root privileges' <<<"$lintian_out" || true
[[ $lintian_rc -eq 0 ]] || fail "lintian reports errors"

[[ $failed -eq 0 ]] || exit 1
echo "== desktop integration: all checks passed"
