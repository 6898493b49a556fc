#!/usr/bin/env bash
# Pictures of the main window, the analysis window after a conversion, the
# preferences and the about window (light and dark), taken under Xvfb:
#   scripts/screenshots.sh [build folder]    -> <build folder>/screenshots/*.png
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
cmake --build "$build" -j2 --target twindle-screenshot-tour twindle-forge
# Three Dual Pixel files, one with a single frame and one from another maker,
# named so that the table's natural order shows (IMG_9 before IMG_10).
shoot="$(mktemp -d)"
trap 'rm -rf "$shoot"' EXIT
forge="$build/tools/forge/twindle-forge"
for i in 9 10 11; do
  "$forge" cr2 "$shoot/IMG_$i.CR2" --size 1024x680 --seed "$i" --no-truth >/dev/null
done
"$forge" cr2 "$shoot/IMG_100.CR2" --size 1024x680 --frames 1 --no-truth >/dev/null
"$forge" cr2 "$shoot/IMG_12.CR2" --size 1024x680 --frames 1 --make Kodak --no-truth >/dev/null
mkdir -p "$build/screenshots"
for appearance in "" --dark; do
  xvfb-run --auto-servernum --server-args="-screen 0 1600x1000x24" \
    env QT_QPA_PLATFORM=xcb "$build/app/twindle-screenshot-tour" "$shoot" "$build/screenshots" $appearance
done
