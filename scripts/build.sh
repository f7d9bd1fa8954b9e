#!/usr/bin/env bash
# Configures and builds into a build folder (default: build).
# usage: scripts/build.sh [BUILD_DIR] [extra cmake -D options...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build"}
shift || true
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
cmake -S "$root" -B "$build" "${generator[@]}" -DPIXTRIM_BUILD_TESTS=ON "$@" >/dev/null
cmake --build "$build" -j"$(nproc)"
