#!/usr/bin/env bash
# Installs the Debian packages Kestrune needs, only those that are missing.
#   scripts/install-deps.sh          what building and running need
#   scripts/install-deps.sh --test   also what the tests and benchmarks need
#   scripts/install-deps.sh --bench  also what only the benchmarks' peers and
#                                    profiling need (trafgen's line-rate
#                                    traffic, perf), on top of --test
#   scripts/install-deps.sh --package  only what the installed package's desktop
#                                      checks and lintian need
#   scripts/install-deps.sh --icons    only what packaging/make_icons.sh needs
set -euo pipefail

packages=(cmake g++ make pkg-config qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins qt6-svg-dev libqt6opengl6-dev
          libgl-dev libpcap-dev libpcap0.8 libndpi-dev libndpi4.2 zlib1g-dev nlohmann-json3-dev libcap2-bin
          fonts-dejavu-core fonts-noto-color-emoji dpkg-dev)
if [[ "${1:-}" == "--test" || "${1:-}" == "--bench" ]]; then
  packages+=(libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev
             xvfb xauth xdotool xclip x11-utils imagemagick iproute2 iputils-ping
             netcat-openbsd tcpdump tshark tcpreplay openssh-server openssh-client arping procps util-linux qt6-base-private-dev
             chromium python3 bc)
fi
if [[ "${1:-}" == "--bench" ]]; then packages+=(netsniff-ng linux-perf); fi
# libfile-mimeinfo-perl gives xdg-mime on a desktop it does not know (as in
# CI) the MIME database's answer rather than file(1)'s.
if [[ "${1:-}" == "--package" ]]; then
  packages=(desktop-file-utils appstream shared-mime-info xdg-utils libfile-mimeinfo-perl
            lintian man-db python3)
fi
if [[ "${1:-}" == "--icons" ]]; then packages=(librsvg2-bin imagemagick); fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

SUDO=""
[[ $(id -u) -ne 0 ]] && SUDO="sudo"
echo "Installing: ${missing[*]}"
$SUDO apt-get update
# tshark asks whether non-root users may capture; the answer is not needed here.
echo "wireshark-common wireshark-common/install-setuid boolean false" | $SUDO debconf-set-selections
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
