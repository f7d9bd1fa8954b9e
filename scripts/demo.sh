#!/usr/bin/env bash
# The main job on a built-in sample: installs what is missing, builds, makes a
# small photo folder (JPEGs above and below the pixel limit, a BMP, a PNG, a
# sub-folder, a file under 64 KiB), copies it fresh and runs
#   pixtrim-batch --subdirs --bmp --png --halve COPY
# on the copy, printing the log, the summary and the folder before and after.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$build" >/dev/null
exec "$root/scripts/make-sample.sh" "$build" "$root/sample-run"
