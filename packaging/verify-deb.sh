#!/usr/bin/env bash
# Builds the .deb, holds its Depends against what its programs link
# (packaging/check-package-depends.sh), installs it with apt-get as a user
# would, runs the end-to-end session against the installed /usr/bin/kestrune
# as the unprivileged user "nobody" in the group kestrune (capture works only through
# the capture helper's capabilities, which the package's install step
# granted), and removes the package again.
#   packaging/verify-deb.sh [build-dir]      (as root; changes this machine's packages)
set -euo pipefail
src="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$src/build/deb}"
[[ $(id -u) -eq 0 ]] || { echo "run as root: it installs and removes a package" >&2; exit 1; }
if dpkg-query -W -f='${Status}' kestrune 2>/dev/null | grep -q "install ok installed"; then
  echo "kestrune is already installed; remove it first" >&2; exit 1
fi

cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKESTRUNE_TESTS=OFF -DKESTRUNE_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)"
(cd "$build" && rm -f kestrune_*.deb && cpack -G DEB >/dev/null)
deb=$(ls "$build"/kestrune_*.deb)
"$src/packaging/check-package-depends.sh" "$deb"
echo "== installing $deb"
trap 'echo "== removing kestrune"; DEBIAN_FRONTEND=noninteractive apt-get remove -y kestrune >/dev/null' EXIT
DEBIAN_FRONTEND=noninteractive apt-get install -y "$deb" >/dev/null
"$src/packaging/check-desktop-integration.sh" "$deb"
echo "== installed files"; dpkg -L kestrune | grep -E 'bin/|lib/kestrune/|applications|256x256'
"$src/packaging/check-capture-rights.sh"
echo "== hardening of the installed programs"
"$src/packaging/check-hardening.sh" /usr/lib/kestrune/kestrune /usr/lib/kestrune/kestrune-capture \
    /usr/bin/kestrune-inspect --no-fortify /usr/lib/kestrune/kestrune-filter-check
echo "== end-to-end session as 'nobody' in the group kestrune against /usr/bin/kestrune"
python3 "$src/tests/e2e/e2e_test.py" --binary /usr/bin/kestrune --as-user --group kestrune
