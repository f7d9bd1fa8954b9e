#!/usr/bin/env bash
# Installs the Debian 12 packages the Windows cross build and its tests need:
# mingw-w64 (C and C++, posix threads), zlib for mingw, Debian's Qt with its
# host tools (moc, rcc, uic for the Windows Qt, lrelease for the window's
# English; a native build to compare with), wine to run the programs, an X server without a screen and the tools
# that drive and photograph the window there, zip for the portable folder,
# what fetching and unpacking Debian's source packages takes, and NSIS with
# Python (for the icon) to build the setup program.
# Idempotent: asks apt only for what is missing.
set -euo pipefail

packages=(
  cmake ninja-build dpkg-dev xz-utils zip unzip
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 libz-mingw-w64-dev
  qt6-base-dev qt6-base-dev-tools qt6-l10n-tools qt6-translations-l10n libjpeg62-turbo-dev libpng-dev
  wine wine64 fonts-wine
  xvfb xdotool x11-apps x11-utils imagemagick fonts-liberation fonts-dejavu-core
  nsis python3
  libjpeg-turbo-progs
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get -o DPkg::Lock::Timeout=300 update -qq || true
$sudo apt-get -o DPkg::Lock::Timeout=300 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
