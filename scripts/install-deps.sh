#!/usr/bin/env bash
# Installs every Debian 12 package the build, the programs and the tests need.
# Run as root (or with sudo available). Safe to run again.
set -euo pipefail

packages=(
  build-essential cmake pkg-config git
  libgtest-dev
  qt6-base-dev qt6-base-dev-tools qt6-charts-dev qt6-multimedia-dev qt6-translations-l10n
  libqt6opengl6-dev libgl-dev
  libqt6svg6 qt6-qpa-plugins
  libsqlite3-dev libpq-dev postgresql-15 postgresql-client-15
  libxlsxwriter-dev libfreexl-dev libminizip-dev libpugixml-dev
  libcpp-httplib-dev libboost-dev libssl-dev zlib1g-dev libbrotli-dev
  fonts-noto-cjk fonts-arphic-ukai
  7zip xvfb xauth poppler-utils zbar-tools python3
  libqrencode-dev chromium chromium-driver python3-selenium
  clang clang-format libclang-rt-14-dev
  librsvg2-bin file lintian appstream desktop-file-utils
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
