#!/usr/bin/env bash
# Installs the Debian packages Twindle needs to build, run and test; only what is missing.
set -euo pipefail
packages=(
  build-essential cmake pkg-config
  qtbase5-dev qtbase5-dev-tools
  libjpeg62-turbo-dev liblcms2-dev libde265-dev zlib1g-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libx265-dev libimage-exiftool-perl libtiff-tools
  xvfb xauth
  libqt5svg5-dev
  dpkg-dev lintian desktop-file-utils appstream man-db groff-base bash-completion file
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update
  $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
