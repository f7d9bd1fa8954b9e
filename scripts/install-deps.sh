#!/usr/bin/env bash
# Installs the Debian 12 packages the build, tests, package, benchmarks and fuzzers need.
# Idempotent: asks apt only for what is missing, so a second run takes a moment.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-l10n-tools
  libjpeg62-turbo-dev libpng-dev zlib1g-dev
  libjpeg-turbo-progs
  libbenchmark-dev
  clang libclang-rt-14-dev
  util-linux
  fonts-liberation fonts-dejavu-core
  xdg-utils qt6-translations-l10n
  desktop-file-utils appstream xvfb xdotool
  libxfixes-dev libxtst-dev time
  libimage-exiftool-perl imagemagick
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
