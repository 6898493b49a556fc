#!/usr/bin/env bash
# Pictures of the main window, the analysis window after a conversion, the
# preferences and the about window (light and dark), taken under Xvfb:
#   scripts/screenshots.sh [build folder]    -> <build folder>/screenshots/*.png
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
cmake --build "$build" -j2 --target twindle-screenshot-tour
mkdir -p "$build/screenshots"
for appearance in "" --dark; do
  xvfb-run --auto-servernum --server-args="-screen 0 1600x1000x24" \
    env QT_QPA_PLATFORM=xcb "$build/app/twindle-screenshot-tour" "$build/screenshots" $appearance
done
