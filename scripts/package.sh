#!/usr/bin/env bash
# Builds the Debian package: installs what is missing, configures a Release
# build without the tests in BUILD_DIR (default build-package), builds it and
# runs CPack. The package, pixtrim_VERSION_ARCH.deb, goes to
# BUILD_DIR/package/; its path is the last line printed. Install it with
#   sudo apt-get install ./build-package/package/pixtrim_*.deb
# usage: scripts/package.sh [BUILD_DIR] [extra cmake -D options...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build-package"}
shift || true
"$root/scripts/install-deps.sh"
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release \
  -DPIXTRIM_BUILD_TESTS=OFF "$@" >/dev/null
# The build talks on standard error; standard output carries only the path.
cmake --build "$build" -j"$(nproc)" >&2
build=$(cd "$build" && pwd)
rm -f "$build"/package/*.deb
(cd "$build" && cpack -G DEB >/dev/null)
debs=("$build"/package/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "package.sh: CPack made no single .deb" >&2; exit 1; }
echo "${debs[0]}"
